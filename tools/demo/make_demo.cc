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

// A word-XOR decryption loop over the file's own zero padding, then RET:
// NOP; MOV CX,16; MOV SI,0120; XOR word [SI],AA55; INC SI; INC SI; DEC CX;
// JNZ back to the XOR.
std::string CryptCom() {
  const unsigned char code[] = {0x90, 0xB9, 0x10, 0x00, 0xBE, 0x20, 0x01, 0x81, 0x34,
                                0x55, 0xAA, 0x46, 0x46, 0x49, 0x75, 0xF7, 0xC3};
  std::string s(reinterpret_cast<const char*>(code), sizeof code);
  s.resize(0x40, '\0');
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
      {"crypt.com", CryptCom()},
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
