// Every change the host makes to the user's terminal, in one place that knows how to undo it:
// the tty mode, the alternate screen and keypad mode, the cursor style, bracketed paste and the
// mouse, stderr held back while the screen is ours, and the signal handlers. Undone in order by
// Close, and by an async-signal-safe path for crashes and for ends that cannot wait for the
// program. The terminal's terminfo entry stays set up (setupterm) while the session is open.
#pragma once

#include <string>

#include "pc/terminal/cell_look.h"
#include "pc/terminal/frame_writer.h"
#include "pc/terminal/terminal_caps.h"

namespace pc::terminal {

// The largest terminal the host lays out: a larger one (as far as 65535 x 65535) is used as if
// it were this size, from its top left corner, so that what the host keeps of the terminal
// stays bounded whatever size the terminal reports.
inline constexpr int kMostRows = 512;
inline constexpr int kMostCols = 1024;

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
  // Terminals with 256 or direct colours get the VGA palette's colours unless themePalette asks
  // for the terminal's own 16 (its theme).
  void StartColors(bool themePalette = false);
  ColorDepth depth() const { return depth_; }  // None until StartColors
  ColourCodes codes() const { return codes_; }
  // What the frame writer works with.
  const TerminalCaps& caps() const { return caps_; }
  // How long an Esc waits for the rest of a key: ESCDELAY, or the default (longer over ssh).
  int escDelayMs() const { return escDelay_; }
  // The terminal's size, as the terminal reports it now, up to kMostRows x kMostCols.
  void Size(int& rows, int& cols) const;

  // Appends what shows the cursor in that look (nothing when it already does), so that it goes
  // out with the frame.
  void AppendCursor(CursorLook look, std::string& out);
  // False for terminals without civis (vt100, ansi): a hidden cursor still shows somewhere.
  bool hidesCursor() const { return !civis_.empty(); }
  // Asks the terminal for mouse reports: buttons and the wheel (mode 1000), as SGR
  // sequences (mode 1006). Every way out turns them off again.
  void StartMouse();
  bool mouse() const { return mouse_; }
  // Rings the terminal's bell (or flashes its screen where it has no bell).
  void Bell();

  // Signals, seen on the program's own call chain.
  int WakeFd() const;
  void DrainWake();
  int TakeTermination();  // the first terminating signal, once; 0 when none
  bool TakeResize();
  // After a stop: takes the terminal back (tty mode, alternate screen, keypad mode, mouse),
  // first waiting as a job for the foreground if continued in the background; true when the
  // screen must then be painted whole.
  bool TakeContinue();
  // Writes a frame, false (nothing written) when a continue has yet to be taken.
  bool WriteFrame(const std::string& bytes);

 private:
  bool open_ = false;
  bool utf8_ = false;
  bool hasColors_ = false;
  ColorDepth depth_ = ColorDepth::None;
  ColourCodes codes_ = ColourCodes::Terminfo;
  TerminalCaps caps_;
  bool mouse_ = false;
  bool cursorKnown_ = false;
  bool cursorChanged_ = false;  // visibility or shape sent: cnorm puts it back
  CursorLook cursor_ = CursorLook::Underline;
  std::string civis_, cnorm_, cvvis_;
  std::string styleSet_;    // Ss, the terminal's cursor-style sequence, if it has one
  std::string takeBack_;    // the alternate screen and keypad mode again, after a stop
  int styleShown_ = 0;       // the DECSCUSR style last sent; 0: none yet
  bool styleResetKept_ = false;  // the style reset is among the restore bytes
  int escDelay_ = 0;
  std::string bell_;
  void* terminal_ = nullptr;  // the TERMINAL* of the entry set up
};

}  // namespace pc::terminal
