// A program on a pseudo-terminal, watched through a real terminal emulator (libvterm): the
// end-to-end tests send the bytes a terminal sends for keys, resize the window, send
// signals, and read back what the user's terminal would show and how it was left.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// How long a wait holds out before it counts as failed: long enough for a machine busy with
// builds and other tests, and only ever spent in full when something is wrong.
constexpr int kDeadlineMs = 30000;

struct Launch {
  std::vector<std::string> args;  // args[0]: the program's path
  int rows = 25;
  int cols = 80;
  // The tty's own size when it is not the emulator's (0: the same): for sizes no emulator here
  // could hold.
  int ttyRows = 0;
  int ttyCols = 0;
  std::string term = "xterm-256color";
  // Changes to the environment the tests run in: a value sets a variable, nullopt removes it.
  // Applied after the defaults (LC_ALL=C.UTF-8; LINES, COLUMNS, NO_COLOR, ESCDELAY, SSH_CONNECTION
  // and SSH_TTY removed).
  std::map<std::string, std::optional<std::string>> env;
  // Off: the bytes are only collected, for timings that the emulator's work would blur.
  bool emulate = true;
  // Run as a job of a small job-control shell, in a process group of its own (a program the
  // harness starts itself leads an orphaned group, where the kernel drops job-control stops).
  bool job = false;
  bool background = false;  // a job started in the background (as with &)
  // The waits (WaitFor, WaitForText) judge only a screen on which everything the program has
  // written so far has arrived, never half an update: the program is not running and nothing
  // more is to be read. Off for a program that never stops computing (there is no such moment
  // then) and for timings, which take the first sight of a change.
  bool wholeUpdates = true;
};

// One cell as the terminal shows it.
struct Cell {
  std::string text = " ";  // UTF-8; an empty cell reads as a blank
  int fg = -1;             // PC colour numbers, reverse video already applied; -1: the
  int bg = -1;             // terminal's default colour
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;    // as the terminal was told; fg and bg are already swapped
  // The RGB values the terminal draws with (0xRRGGBB; -1: the default colour), reverse applied.
  long fgRgb = -1;
  long bgRgb = -1;
  int fgIndex = -1;  // the colour number the terminal was given (0-255); -1: RGB or default
  int bgIndex = -1;
};

// What of a cell can be seen: a blank (space, no-break space) shows no foreground colour, bold
// or blink, a full block no background.
bool ShowsForeground(const Cell& cell);
bool ShowsBackground(const Cell& cell);
// The two cells look the same to the user.
bool LookSame(const Cell& a, const Cell& b);

// The PC colour number of an ANSI colour index (0-15).
int PcColorFromAnsi(int ansi);

class PtyTerminal {
 public:
  explicit PtyTerminal(const Launch& launch);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // --- input ---
  void Send(std::string_view bytes);
  void Resize(int rows, int cols);  // the window size, as a terminal emulator sets it
  // The tty's size alone, the emulator's kept: for sizes no emulator here could hold.
  void ResizeTtyOnly(int rows, int cols);
  void Signal(int sig);
  // --- the shell, for a job (Launch::job) ---
  // As a shell does when its job stops: the terminal to the shell's group, the tty back in its
  // cooked mode, then the shell's own words on the screen.
  void ShellTakesTerminal(std::string_view words = "\r\n[1]+  Stopped                 lantern\r\n");
  void Foreground();  // fg: the terminal to the job's group, then SIGCONT
  void Background();  // bg: SIGCONT, the terminal stays the shell's
  bool Stopped() const;  // the program is stopped (state T)
  bool WaitStopped(int timeoutMs = kDeadlineMs);  // and reads what it wrote before

  // --- output ---
  // Reads what the program writes until cond() holds (on a whole update, see
  // Launch::wholeUpdates); false after timeoutMs.
  bool WaitFor(const std::function<bool()>& cond, int timeoutMs = kDeadlineMs);
  bool WaitForText(std::string_view text, int timeoutMs = kDeadlineMs);  // anywhere on the screen
  // Until the program has read every byte sent to it and waits again, all it wrote read in:
  // the moment for a check that a key changed nothing. (Bytes the kernel has not yet moved
  // into the program's tty cannot be seen, so such a check may pass early, never fail early.)
  bool WaitInputTaken(int timeoutMs = kDeadlineMs);
  // Reads for ms milliseconds, for checks that nothing (more) arrives.
  void Pump(int ms);
  std::size_t BytesReceived() const { return received_.size(); }
  // When the last bytes were read.
  std::chrono::steady_clock::time_point LastOutput() const { return lastOutput_; }
  const std::string& Received() const { return received_; }  // every byte the program wrote

  // --- the screen, rows and columns from 0 ---
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell CellAt(int row, int col) const;
  std::string RowText(int row) const;
  std::string ScreenText() const;  // the rows joined with newlines
  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool CursorBlink() const { return cursorBlink_; }
  bool AltScreen() const { return altScreen_; }
  // The mouse reports the program asked for: VTERM_PROP_MOUSE_* (0: none).
  int MouseMode() const { return mouseMode_; }
  int Bells() const { return bells_; }

  // --- the process ---
  // The wait status once the program has ended; nullopt if it is still running after
  // timeoutMs. Output written before the end is read in.
  std::optional<int> WaitExit(int timeoutMs = kDeadlineMs);
  // The same without reading anything: a terminal that has stopped reading.
  std::optional<int> WaitExitUnread(int timeoutMs = kDeadlineMs);
  pid_t pid() const { return pid_; }
  // The processor time the program has used so far, in seconds.
  double CpuSeconds() const;
  // The tty mode as the program has set it (the harness holds the slave side open too), and
  // as it was before the program started.
  termios Mode() const;
  const termios& InitialMode() const { return initial_; }

 private:
  bool ReadSome(int timeoutMs);
  bool Drain();          // reads what there is, without waiting; true if anything came
  bool Running() const;  // a thread of the program runs (or waits on the disk)
  bool Settled();        // all the program wrote is read in (see Launch::wholeUpdates)
  friend struct VTermCallbacks;

  void StartJob(char** argv, char** envp, bool background);
  void Tell(char command, std::string_view words = {});

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t shell_ = -1;       // the job's shell, a child of ours; the program is its child
  int toShell_ = -1;       // commands to the shell
  int fromShell_ = -1;     // the program's pid, then its wait status
  std::optional<int> status_;
  termios initial_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, cols_;
  std::string received_;
  bool emulate_ = true;
  bool wholeUpdates_ = true;
  std::chrono::steady_clock::time_point lastOutput_{};
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  bool cursorBlink_ = false;
  int cursorShape_ = 1;
  int mouseMode_ = 0;
  int bells_ = 0;
};

// Until the program has used `seconds` more processor time than now: a program that drew and
// then computes without waiting is past its last wait, into its loop.
bool WaitComputed(PtyTerminal& t, double seconds);

// A terminal emulator without a program: bytes in, cells and the cursor out.
class Emulator {
 public:
  Emulator(int rows, int cols);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Write(std::string_view bytes);
  Cell CellAt(int row, int col) const;
  int CursorRow() const;
  int CursorCol() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// The screen a terminal shows after the given bytes, row by row: for looking at a moment that
// has passed, such as the last frame before the alternate screen was left.
std::vector<Cell> ReplayScreen(std::string_view bytes, int rows, int cols);
Cell ReadCell(VTerm* vt, VTermScreen* screen, int row, int col);

// The flags and control characters of two tty modes agree.
bool SameMode(const termios& a, const termios& b);

// A program run without a terminal: stdin from /dev/null, stdout and stderr captured.
struct Captured {
  int status = -1;  // wait status
  std::string out;
  std::string err;
};
Captured RunCaptured(const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env = {});

// The text of row `row` between columns col and col + width - 1, all counted from 1.
std::string Text(const PtyTerminal& t, int row, int col, int width);
// Whether `text` (UTF-8) stands at row, col (from 1).
bool Shows(const PtyTerminal& t, int row, int col, const std::string& text);
// The cursor styles (DECSCUSR parameters) in a program's bytes, in order.
std::vector<std::string> CursorStyles(const std::string& bytes);

}  // namespace e2e
