// Writes the folder of harmless demo samples that the README's first command
// scans. Each sample is a few crafted bytes that one engine names; none of
// them does anything when run.
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The anti-malware test file, put together only here, at run time.
std::string EicarTestFile() {
  std::string s = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  s += "EICAR-STANDARD-ANTIVIRUS-";
  s += "TEST-FILE!$H+H*";
  return s;
}

// An MZ header whose entry lies far beyond the end of the file.
std::string BrokenExe() {
  std::string s(64, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s[8] = 0x20;   // header paragraphs
  s[20] = 0x10;  // initial IP
  s[22] = 0x00;  // initial CS 0x1000
  s[23] = 0x10;
  return s;
}

// INT 26h (absolute disk write) right at the start of a COM file.
std::string Int26Com() {
  std::string s(48, '\x90');
  s[0] = '\xE9';
  s[1] = '\x00';
  s[2] = '\xCD';
  s[3] = '\x26';
  return s;
}

// An overwriting virus's file calls behind a RET that ends the program at
// once: the "*.COM" mask, find first, open, write and close, and the loop
// counter.
std::string OverwriteCom() {
  std::string s = "\xC3*.COM";
  s += '\0';
  s += "\xB4\x4E\xCD\x21";      // MOV AH,4E / INT 21
  s += "\xB8\x02\x3D\xCD\x21";  // MOV AX,3D02 / INT 21
  s += "\xB4\x40\xCD\x21";      // MOV AH,40 / INT 21
  s += "\xB4\x3E\xCD\x21";      // MOV AH,3E / INT 21
  s += "\xB9\x30";              // MOV CX,0030
  s.resize(48, '\0');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0755);
  struct Sample {
    const char* name;
    std::string bytes;
  } samples[] = {
      {"eicar.com", EicarTestFile()},
      {"broken.exe", BrokenExe()},
      {"int26.com", Int26Com()},
      {"overwrite.com", OverwriteCom()},
      {"dropper.ini",
       "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n"},
      {"notes.vbs",
       "' Demo sample: opens a text file and reads one line of it\r\n"
       "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
       "Set notes = fso.OpenTextFile(\"notes.txt\", 1)\r\n"
       "WScript.Echo notes.ReadLine\r\n"
       "notes.Close\r\n"},
      {"readme.txt", "A clean text file: nothing to find here, and nothing is reported.\n"},
  };
  for (const Sample& s : samples) {
    if (!WriteFile(dir + "/" + s.name, s.bytes)) {
      std::fprintf(stderr, "make_demo: cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
