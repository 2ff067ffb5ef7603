// Decoding of text written by the Script Encoder (VBScript.Encode and
// JScript.Encode), one byte at a time as it is read from a file.
#ifndef VARNOX_SCRIPT_SCRIPT_ENCODER_H_
#define VARNOX_SCRIPT_SCRIPT_ENCODER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace varnox {

// The plain byte for encoded byte c (below 128) at decode position
// `position` (taken modulo 64). Bytes outside the substituted set and "@"
// come back unchanged.
unsigned char SubstituteScriptByte(unsigned char c, unsigned position);

// The plain byte of an escape pair "@" + c: "!" "<", "#" CR, "$" "@",
// "&" LF, "*" ">"; any other byte stands for itself.
unsigned char UnescapeScriptByte(unsigned char c);

// Walks an encoded body. An escape pair counts as one decode position;
// bytes from 128 up pass unchanged and do not move the position, so text
// with national characters in it still decodes after them.
class ScriptDecoder {
 public:
  // Feeds one encoded byte. Returns true and sets *plain when the byte
  // completes a character; false for the "@" that opens an escape pair.
  bool Feed(unsigned char c, unsigned char* plain) {
    if (in_escape_) {
      in_escape_ = false;
      *plain = UnescapeScriptByte(c);
      Advance();
      return true;
    }
    if (c == '@') {
      in_escape_ = true;
      return false;
    }
    if (c >= 128) {
      *plain = c;
      return true;
    }
    *plain = SubstituteScriptByte(c, position_);
    Advance();
    return true;
  }

  unsigned position() const { return position_; }

 private:
  void Advance() { position_ = (position_ + 1) & 63; }

  unsigned position_ = 0;
  bool in_escape_ = false;
};

// The plain text of a whole encoded body (no header or trailer); an escape
// pair cut off by the end of the body gives nothing.
std::string DecodeScriptBody(std::string_view body);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_ENCODER_H_
