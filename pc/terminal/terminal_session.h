// Every change the host makes to the user's terminal, in one place that knows how to undo it:
// the tty mode, ncurses (alternate screen, keypad mode, colours), the cursor style, stderr
// held back while the screen is ours, and the signal handlers. Undone in order by Close, and
// by an async-signal-safe path for crashes and for ends that cannot wait for the program.
#pragma once

#include <string>

#include "pc/terminal/cell_look.h"

namespace pc::terminal {

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession() { Close(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes over the terminal on stdin and stdout. False with a one-line reason when TERM is
  // missing or unknown or cannot address the cursor; nothing is changed then.
  bool Open(std::string& error);
  // Gives the terminal back as it was found and shows what was written to stderr meanwhile.
  void Close();
  bool open() const { return open_; }

  bool utf8() const { return utf8_; }
  bool hasColors() const { return hasColors_; }
  // Colours are used only for a colour display: a monochrome one leaves the terminal's own.
  void StartColors();
  ColorDepth depth() const { return depth_; }  // None until StartColors
  // Colour pair 0 is the terminal's default colours rather than white on black.
  bool pairZeroIsDefault() const { return pairZeroIsDefault_; }

  void SetCursor(CursorLook look);
  // Asks the terminal for mouse reports: buttons and the wheel (mode 1000), as SGR
  // sequences (mode 1006). Every way out turns them off again.
  void StartMouse();
  bool mouse() const { return mouse_; }

  // Signals, seen on the program's own call chain.
  int WakeFd() const;
  void DrainWake();
  int TakeTermination();  // the first terminating signal, once; 0 when none
  bool TakeResize();

 private:
  bool open_ = false;
  bool utf8_ = false;
  bool hasColors_ = false;
  ColorDepth depth_ = ColorDepth::None;
  bool pairZeroIsDefault_ = false;
  bool mouse_ = false;
  bool cursorKnown_ = false;
  CursorLook cursor_ = CursorLook::Underline;
  std::string styleSet_;    // Ss, the terminal's cursor-style sequence, if it has one
  std::string styleReset_;  // Se
  int styleShown_ = 0;       // the DECSCUSR style last sent; 0: none yet
  void* screen_ = nullptr;  // SCREEN*
};

}  // namespace pc::terminal
