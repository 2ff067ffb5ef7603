// Writes the folder of harmless demo samples that the README's first command
// scans. Each sample is a few crafted bytes that one engine names; none of
// them does anything when run.
#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>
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

// RET, then the register set-up and backward JNZ of a decryptor loop.
std::string DecryptLoopCom() {
  std::string s(200, '\0');
  s[0] = '\xC3';
  const char code[] = "\xB9\x01\x01\xBA\x01\x01\xBB\x01\x01\x01\x03";
  s.replace(7, sizeof code - 1, code, sizeof code - 1);
  s[24] = '\x75';  // JNZ -50
  s[25] = '\xCE';
  return s;
}

// RET, then a dropper's patch of a byte and a word at CS:0100.
std::string PatchStartCom() {
  std::string s(64, '\0');
  s[0] = '\xC3';
  const char code[] = "\xC6\x06\x00\x01\xE9\xC7\x06\x01\x01\x74\x00\x03\x02\x03";
  s.replace(10, sizeof code - 1, code, sizeof code - 1);
  return s;
}

// MOV CX / MOV SI and a LOOP back over a CS:-prefixed XOR: the shape of
// one virus's decryptor, with nothing to decrypt. The body is longer than
// those of the tight kit decryptor loops, which would claim a LOOP by 20.
std::string LoopStartCom() {
  std::string s(64, '\x90');
  const unsigned char code[] = {0xB9, 0x10, 0x05, 0xBE, 0x00, 0x01, 0x2E, 0x80, 0x34, 0x55, 0x46};
  s.replace(0, sizeof code, reinterpret_cast<const char*>(code), sizeof code);
  s[21] = '\xE2';  // LOOP back to offset 6
  s[22] = '\xEF';
  s[23] = '\xC3';
  return s;
}

// Three MOVs, an XOR [SI] and a LOOP: a decryptor keyed by its MOV chain.
std::string MovChainCom() {
  const unsigned char code[] = {0xB8, 0x00, 0x00, 0xB9, 0x10, 0x00, 0xBE, 0x00, 0x01,
                                0x81, 0x34, 0x00, 0x00, 0xE2, 0xF8, 0xC3};
  std::string s(reinterpret_cast<const char*>(code), sizeof code);
  s.resize(64, '\x90');
  return s;
}

// A word-XOR decryptor loop behind an INT 20h, so it ends before the loop:
// MOV SI / MOV CX / MOV DI, CLD LODSW XOR STOSW, LOOP.
std::string XorLoopCom() {
  std::string s(48, '\0');
  const unsigned char code[] = {0xCD, 0x20, 0xBE, 0x00, 0x01, 0xB9, 0x10, 0x00, 0xBF, 0x00, 0x01,
                                0xFC, 0xAD, 0x35, 0x34, 0x12, 0xAB, 0xE2, 0xF9};
  for (std::size_t i = 0; i < sizeof code; ++i) s[i] = static_cast<char>(code[i]);
  return s;
}

// A COM file that ends at once (INT 20h). The bytes after that instruction
// are the test for the DOS load-and-execute call that a resident virus puts
// into its handler, followed by code that the entry-code cascade names.
std::string HookCom() {
  std::string s = "\xEB\x1E";  // jmp short 0120h
  s += "Varnox demo: harmless.\r\n$";
  s.resize(32, '\0');
  s += std::string("\xCD\x20", 2);          // int 20h
  s += std::string("\x3D\x00\x4B\x75", 4);  // cmp ax,4B00h / jne
  s += std::string(
      "\x00\x00\x01\x00\x01\x01\x00\x01\x01\x01\x01\x01\x00\x00\x00\x00"
      "\x0C\x01\x00\x01\x03\x02\x00",
      23);
  s.resize(64, '\0');
  return s;
  return s;
}

// Bytes placed after a JMP near 0, so the entry is the byte that follows it.
std::string AfterJump(std::initializer_list<unsigned char> code) {
  std::string s(64, '\0');
  s[0] = '\xE9';
  std::size_t at = 3;
  for (unsigned char c : code) s[at++] = static_cast<char>(c);
  return s;
}

// CALL $+3 / POP BP / SUB BP,0103 / PUSH DS / PUSH ES: a kit's delta offset.
std::string KitCom() {
  return AfterJump({0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x03, 0x01, 0x1E, 0x06});
}

// A CALL over two data bytes, POP SI, then eight bytes of a known key.
std::string CallSkipCom() {
  return AfterJump({0xE8, 0x02, 0x00, 0x00, 0x00, 0x5E, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00,
                    0x00, 0x03});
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
  return s;
}

// Writes a memory control block header (type 5Ah, owner 0008h, a size) the
// way resident code does, then returns; a text follows the code.
std::string MemoryBlockCom() {
  using namespace std::string_literals;  // the code holds zero bytes
  std::string code = "\x1E"s +                    // PUSH DS
                     "\xC6\x06\x00\x00\x5A"s +      // MOV BYTE [0000],5A
                     "\xC7\x06\x01\x00\x08\x00"s +  // MOV WORD [0001],0008
                     "\x90"s +                    // NOP
                     "\xC7\x06\x03\x00\x40\x00"s +  // MOV WORD [0003],0040
                     "\x1F\xC3"s;                 // POP DS, RET
  return code + "Varnox demo sample: the code above is never run.";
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
      {"decrypt.com", DecryptLoopCom()},
      {"patch.com", PatchStartCom()},
      {"loopstart.com", LoopStartCom()},
      {"movchain.com", MovChainCom()},
      {"xorloop.com", XorLoopCom()},
      {"hook.com", HookCom()},
      {"kit.com", KitCom()},
      {"callskip.com", CallSkipCom()},
      {"overwrite.com", OverwriteCom()},
      {"mcb.com", MemoryBlockCom()},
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
