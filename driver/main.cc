// The varnox program: everything happens in RunProgram.
#include "driver/program.h"

int main(int argc, char** argv) { varnox::RunProgram(argc, argv); }
