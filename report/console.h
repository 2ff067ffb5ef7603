// The console: standard output with DOS text colours, clear-to-end-of-line,
// the width, and key presses from the terminal on standard input.
//
// Escape sequences are written only when standard output is a terminal, and
// colours only when NO_COLOR is unset or empty; on a pipe or a file the bytes
// are exactly the report texts. Key presses come only from a terminal on
// standard input, which is kept in non-canonical mode without echo while the
// program runs and restored on every way out, signals included. A stop
// (Ctrl-Z) gives the terminal its settings back first; a continue in the
// foreground enters the key mode again.
#ifndef VARNOX_REPORT_CONSOLE_H_
#define VARNOX_REPORT_CONSOLE_H_

#include <string_view>

namespace varnox::console {

// Reads the terminal state of standard input and output and installs the
// restoring signal handlers. Safe to call more than once.
void Init();

bool OutputIsTerminal();
bool ColorsEnabled();

// Console width in columns: the terminal's, else 80.
int Width();

// 0-based DOS colour number (7 light grey is the default).
void SetColor(int color);
void ClearToEol();
void Write(std::string_view text);
void Write(char c);
void EndLine();  // "\n", flushed on a terminal
// While muted (-quiet), nothing is written to standard output; the log is
// not the console's and still gets every line.
void SetMuted(bool muted);
bool Muted();
// Unmutes for its lifetime: the lines that -quiet keeps (findings, "Not
// examined" lines) are written inside one.
class Loud {
 public:
  Loud() : was_(Muted()) { SetMuted(false); }
  ~Loud() { SetMuted(was_); }
  Loud(const Loud&) = delete;
  Loud& operator=(const Loud&) = delete;

 private:
  bool was_;
};
// Pushes buffered output to a terminal at once; a pipe keeps its buffer.
void FlushIfTerminal();
void Flush();

// Column of the cursor (1-based) as the terminal reports it; 1 when standard
// output is not a terminal or the terminal does not answer in time.
int CursorColumn();

// Key presses: only from a terminal on standard input.
void EnterKeyMode();  // non-canonical, no echo
bool KeyPressed();
int ReadKey();
// Puts the terminal settings back as they were at start; a job in the
// background leaves them to the shell that owns the terminal. Idempotent.
void RestoreTerminal();

// Reads one line from standard input (for "Hit ENTER" waits); returns at end
// of input too. The terminal is put back into its normal mode first.
void WaitForEnter();

// Lets tests start afresh.
void ResetForTest();

}  // namespace varnox::console

#endif  // VARNOX_REPORT_CONSOLE_H_
