// The old name of the fatal signature reports' header, which now lives in
// the driver (driver/signature_fatal.h); kept for the files that still
// include it by this name.
#ifndef VARNOX_SCRIPT_SIGFILE_H_
#define VARNOX_SCRIPT_SIGFILE_H_

#include "driver/signature_fatal.h"

#endif  // VARNOX_SCRIPT_SIGFILE_H_
