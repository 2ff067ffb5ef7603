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

#include <signal.h>
#include <termios.h>

#include <memory>
#include <string_view>

namespace varnox {

// One per program run, owned by its top. A console that was never started
// is a plain pipe: no escapes, no keys, the bytes exactly as written.
class Console {
 public:
  Console() = default;
  // Gives the signal handlers up and leaves standard output unbuffered by
  // this object (unless Close took it already).
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Reads the terminal state of standard input and output, gives standard
  // output its buffer and installs the restoring signal handlers, which act
  // on this console until it is destroyed.
  void Start();

  bool OutputIsTerminal() const { return out_tty_; }
  bool ColorsEnabled() const { return colors_; }

  // Console width in columns: the terminal's, else 80.
  int Width() const;

  // 0-based DOS colour number (7 light grey is the default).
  void SetColor(int color);
  void ClearToEol();
  void Write(std::string_view text);
  void Write(char c);
  void EndLine();  // "\n", flushed on a terminal
  // While muted (-quiet), nothing is written to standard output; the log is
  // not the console's and still gets every line.
  void SetMuted(bool muted) { muted_ = muted; }
  bool Muted() const { return muted_; }
  // Unmutes for its lifetime: the lines that -quiet keeps (findings, "Not
  // examined" lines) are written inside one.
  class Loud {
   public:
    explicit Loud(Console& console) : console_(console), was_(console.Muted()) {
      console.SetMuted(false);
    }
    ~Loud() { console_.SetMuted(was_); }
    Loud(const Loud&) = delete;
    Loud& operator=(const Loud&) = delete;

   private:
    Console& console_;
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
  // Discards every pending key press.
  void FlushKeys();
  // Puts the terminal settings back as they were at start; a job in the
  // background leaves them to the shell that owns the terminal. Idempotent.
  void RestoreTerminal();

  // Reads one line from standard input (for "Hit ENTER" waits); returns at end
  // of input too. The terminal is put back into its normal mode first.
  void WaitForEnter();

  // The terminal restored, standard output flushed and closed: the last
  // thing a run does with its console.
  void Close();

 private:
  friend struct ConsoleSignals;

  bool out_tty_ = false;
  bool in_tty_ = false;
  bool colors_ = false;
  int color_ = 7;
  bool muted_ = false;  // -quiet: only what is written loud reaches the terminal
  bool saved_ = false;  // original_ holds the settings to restore
  bool closed_ = false;  // Close gave standard output up
  // The continue handler enters the key mode again only while this is set.
  // It is set before the terminal enters key mode and cleared before the
  // terminal leaves it, so that a continue never brings back a mode the
  // program has left.
  volatile sig_atomic_t key_mode_ = false;
  // Set while the stop handler has SIGTSTP at its default action, so that
  // the continue handler can take the stop handler back at once.
  volatile sig_atomic_t stopping_ = false;
  struct termios original_ = {};
  struct termios keys_ = {};  // key mode: original_ without ICANON and ECHO
  std::unique_ptr<char[]> out_buffer_;  // standard output's, once started
};

}  // namespace varnox

#endif  // VARNOX_REPORT_CONSOLE_H_
