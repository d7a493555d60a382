#include "pc/terminal/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "pc/terminal/options.h"

namespace pc::terminal {
namespace {

// A program that does not reach a wait within this long after a terminating signal is ended
// without its exit chain.
constexpr unsigned kDeadlineSeconds = 1;
// How long giving the terminal back waits for a terminal that takes no bytes (one that has
// stopped reading, or a full link): then what is left goes unwritten, so that such a terminal
// cannot hold a stop or the program's end.
constexpr long kRestoreWaitMs = 500;

// Signals that end the program through its exit chain.
constexpr std::array<int, 4> kTerminating = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Faults: the terminal is restored, then the fault ends the process as it would have.
constexpr std::array<int, 6> kCrashing = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
// The other signals whose default action ends the process; the program has no use for them, so
// they end it as they would have, after the terminal is restored (the real-time ones too).
// One the program was started with ignored stays ignored: it ends nothing.
constexpr std::array<int, 11> kFatal = {SIGPIPE,   SIGUSR1, SIGUSR2, SIGTRAP, SIGVTALRM, SIGPROF,
                                        SIGXCPU,   SIGXFSZ, SIGPWR,  SIGSTKFLT, SIGIO};
constexpr std::array<int, 2> kOwnSignals = {SIGWINCH, SIGALRM};
// A stop asked for (kill -TSTP) gives the terminal back first; after any stop (SIGSTOP,
// SIGTTIN, SIGTTOU too) SIGCONT has the program take it back.
constexpr std::array<int, 2> kJobControl = {SIGTSTP, SIGCONT};

// What the signal handlers need, kept where they can reach it without allocating.
volatile sig_atomic_t gActive = 0;      // the terminal is in the program's state: given back on every way out
volatile sig_atomic_t gTermSignal = 0;  // the first terminating signal
volatile sig_atomic_t gTermTaken = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gContinued = 0;  // continued after a stop: the terminal is to be taken back
int gWake[2] = {-1, -1};
constexpr int kTty = STDOUT_FILENO;
termios gSavedMode{};
termios gProgramMode{};  // the mode the program runs in, set again after a stop
char gReset[1024];                 // the bytes that give the terminal back
volatile sig_atomic_t gResetLen = 0;
int gSavedStderr = -1;             // the real stderr while ours goes to gCapture
int gCapture = -1;
std::FILE* gCaptureFile = nullptr;
alignas(16) char gAltStack[64 * 1024];
// The actions found at the start, by signal number, and which of them ours replaced.
std::array<struct sigaction, NSIG> gOldActions{};
std::array<bool, NSIG> gInstalled{};

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Async-signal-safe: writes what the terminal takes until the deadline (on the monotonic clock,
// in ms), never blocking in write. The descriptor is made non-blocking meanwhile; its flags
// belong to the terminal's open file, which the shell shares, so they are set back at once.
void WriteBefore(int fd, const char* data, std::size_t size, long deadline) {
  const int flags = fcntl(fd, F_GETFL);
  const bool changed = flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) break;
    const long left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd ready = {fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (changed) fcntl(fd, F_SETFL, flags);
}

// Appends to the restore bytes; the length grows only after the bytes are in place.
void AppendReset(const std::string& bytes) {
  const auto len = static_cast<std::size_t>(gResetLen);
  if (len + bytes.size() > sizeof gReset) return;
  std::memcpy(gReset + len, bytes.data(), bytes.size());
  gResetLen = static_cast<sig_atomic_t>(len + bytes.size());
}

// What was held back of stderr, on the real one; until the deadline (ms, monotonic) when one
// is given, for as long as it takes otherwise.
void ShowCapturedStderr(long deadline = -1) {
  if (gCapture < 0 || gSavedStderr < 0) return;
  const int capture = gCapture;
  gCapture = -1;
  dup2(gSavedStderr, STDERR_FILENO);
  if (lseek(capture, 0, SEEK_SET) < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(capture, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (deadline < 0) {
      WriteAll(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
    } else {
      WriteBefore(STDERR_FILENO, buffer, static_cast<std::size_t>(n), deadline);
    }
  }
}

// The program's process group has the terminal (or the terminal cannot say: it has gone).
bool Foreground() {
  const pid_t group = tcgetpgrp(kTty);
  return group < 0 || group == getpgrp();
}

// The restore bytes, as far as the terminal takes them by the deadline, then the tty mode
// unless the program is in the background: there the mode is the shell's, which has set its
// own. Every handler runs with SIGTTOU blocked, so that a program in the background writes
// instead of stopping for good.
void GiveBack(long deadline) {
  if (gActive == 0) return;
  gActive = 0;
  WriteBefore(kTty, gReset, static_cast<std::size_t>(gResetLen), deadline);
  if (Foreground()) tcsetattr(kTty, TCSANOW, &gSavedMode);
}

void GiveBack() { GiveBack(MonotonicMs() + kRestoreWaitMs); }

// Async-signal-safe: only write, poll, fcntl, clock_gettime, tcgetpgrp, tcsetattr, dup2, lseek
// and read; done within kRestoreWaitMs whether the terminal reads or not.
void EmergencyRestore() {
  const long deadline = MonotonicMs() + kRestoreWaitMs;
  GiveBack(deadline);
  ShowCapturedStderr(deadline);
}

void Wake() {
  if (gWake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gWake[1], &byte, 1);
  }
}

// Ends the process as the signal does by default; the handler that calls this was reset to
// the default on entry (SA_RESETHAND), and the signal is delivered when it returns.
void DieOf(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void OnTerminate(int sig) {
  const int savedErrno = errno;
  if (!Foreground()) {
    // In the background the exit chain would stop at its first use of the terminal, until the
    // shell brought it back: it ends here.
    EmergencyRestore();
    _exit(128 + sig);
  }
  if (gTermSignal == 0) {
    // The program notices at its next wait and runs its exit chain; one that never waits is
    // ended at the deadline.
    gTermSignal = sig;
    alarm(kDeadlineSeconds);
    Wake();
  } else {
    EmergencyRestore();
    _exit(128 + sig);
  }
  errno = savedErrno;
}

void OnAlarm(int) {
  EmergencyRestore();
  if (gTermSignal != 0) _exit(128 + gTermSignal);
  DieOf(SIGALRM);  // not the deadline's: sent from outside
}

void OnFatal(int sig) {
  EmergencyRestore();
  DieOf(sig);
}

void OnContinue(int) {
  const int savedErrno = errno;
  gContinued = 1;
  Wake();
  errno = savedErrno;
}

// The terminal as the user had it, then the stop itself; the program takes the terminal back
// when it is continued.
void OnStop(int sig) {
  const int savedErrno = errno;
  GiveBack();
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);  // pending: the handler blocks it
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the stop happens here
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &ours, nullptr);
  gContinued = 1;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  gResize = 1;
  Wake();
  errno = savedErrno;
}

template <std::size_t N>
void AddAll(sigset_t& set, const std::array<int, N>& signals) {
  for (int sig : signals) sigaddset(&set, sig);
}

// The asynchronous signals ours handle; blocked while a handler runs and while the terminal
// is taken over or given back.
sigset_t OwnSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  AddAll(set, kTerminating);
  AddAll(set, kOwnSignals);
  AddAll(set, kJobControl);
  AddAll(set, kFatal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  sigaddset(&set, SIGTTOU);
  return set;
}

// Blocks the signals for as long as it lives.
class Blocked {
 public:
  explicit Blocked(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &previous_); }
  ~Blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t previous_;
};

sigset_t Only(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  return set;
}

void InstallHandlers() {
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  sigaltstack(&stack, nullptr);

  gInstalled.fill(false);
  const sigset_t mask = OwnSignalSet();
  auto install = [&mask](int sig, void (*handler)(int), unsigned flags, bool keepIgnored = false) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (keepIgnored && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = static_cast<int>(flags);
    action.sa_mask = mask;
    gOldActions[static_cast<std::size_t>(sig)] = old;
    gInstalled[static_cast<std::size_t>(sig)] = true;
    sigaction(sig, &action, nullptr);
  };
  for (int sig : kTerminating) install(sig, OnTerminate, SA_RESTART);
  for (int sig : kCrashing) install(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
  for (int sig : kFatal) install(sig, OnFatal, SA_RESETHAND | SA_ONSTACK, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, OnFatal, SA_RESETHAND | SA_ONSTACK, true);
  install(SIGWINCH, OnResize, SA_RESTART);
  install(SIGALRM, OnAlarm, SA_RESTART);
  install(SIGTSTP, OnStop, SA_RESTART);
  install(SIGCONT, OnContinue, SA_RESTART);
}

void RemoveHandlers() {
  // Pending resize or deadline signals are dropped rather than delivered to the old handlers.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : kOwnSignals) sigaction(sig, &ignore, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gInstalled[static_cast<std::size_t>(sig)]) sigaction(sig, &gOldActions[static_cast<std::size_t>(sig)], nullptr);
  }
  gInstalled.fill(false);
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
}

void CloseWake() {
  for (int& fd : gWake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// In a background process group: stops as a job does (SIGTTIN, as for reading the terminal)
// until the shell brings it to the foreground. A group that cannot be stopped (orphaned, or
// SIGTTIN ignored) keeps looking, without spinning.
void WaitForForeground() {
  for (pid_t group = getpgrp(); !Foreground();) {
    kill(-group, SIGTTIN);
    if (!Foreground()) {
      const timespec pause = {0, 50'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

void OnEndWhileWaiting(int sig) { _exit(128 + sig); }

// Started in the background: nothing of the terminal is changed before the program has it, so
// SIGTERM, SIGHUP, SIGINT and SIGQUIT simply end it meanwhile.
void WaitForForegroundAtStart() {
  if (Foreground()) return;
  std::array<struct sigaction, kTerminating.size()> old{};
  struct sigaction end {};
  end.sa_handler = OnEndWhileWaiting;
  for (std::size_t i = 0; i < kTerminating.size(); ++i) sigaction(kTerminating[i], &end, &old[i]);
  WaitForForeground();
  for (std::size_t i = 0; i < kTerminating.size(); ++i) sigaction(kTerminating[i], &old[i], nullptr);
}

// Bracketed paste: the terminal marks the start and end of what is pasted.
constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";

const char* Cap(const char* name) {
  const char* s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
}

// The tty mode the program runs in: every key a key (Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z and the
// rest), no echo, Enter as 0x0D, a read that answers with whatever has come, an interrupt
// that flushes nothing, and output passed on as it is written: with output processing the
// line discipline hands a frame on in pieces, one at each LF, CR and backspace of its moves.
termios ProgramMode(const termios& saved) {
  termios mode = saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  mode.c_lflag |= NOFLSH;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// What a curses program sends as it starts, before its first frame: the alternate character
// set enabled, the alternate screen, the whole screen as the scrolling region, no attributes,
// insert mode off and wrapping at the margin as the entry says.
std::string StartBytes(const TerminalCaps& caps, int rows) {
  std::string bytes = caps.enacs + WithoutPadding(Cap("smcup"));
  const std::string csr = WithoutPadding(Cap("csr"));
  if (!csr.empty()) bytes += Fill(csr, 0, rows - 1);
  if (!caps.sgr0.empty()) {
    bytes += caps.sgr0;
  } else {
    bytes += caps.rmacs + WithoutPadding(Cap("rmso")) + WithoutPadding(Cap("rmul"));
  }
  bytes += WithoutPadding(Cap("rmir"));
  if (!caps.smam.empty() && !caps.rmam.empty()) bytes += caps.am ? caps.smam : caps.rmam;
  return bytes;
}

// The entry has colours that a program can set.
bool HasColors() {
  const bool pairs = Cap("scp") != nullptr;
  const bool ansi = Cap("setaf") != nullptr && Cap("setab") != nullptr;
  const bool other = Cap("setf") != nullptr && Cap("setb") != nullptr;
  return tigetnum("colors") >= 0 && tigetnum("pairs") >= 0 && (ansi || other || pairs);
}

// A size from the environment or the entry, for a tty that cannot tell its own.
int SizeWithoutTty(const char* variable, const char* cap, int fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && n > 0 && n < 10000) return static_cast<int>(n);
  }
  const int n = tigetnum(cap);
  return n > 0 ? n : fallback;
}

}  // namespace

bool TerminalSession::Open(std::string& error) {
  if (open_) return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; set it to the terminal's type, e.g. TERM=xterm-256color";
    return false;
  }
  // Started in the background, it waits as a job until the shell gives it the terminal, rather
  // than stop half set up.
  WaitForForegroundAtStart();
  // Look the entry up before touching anything; it stays set up for terminfo while the
  // program runs.
  int status = 0;
  if (setupterm(term, kTty, &status) != OK) {
    error = "unknown terminal type '" + std::string(term) +
            "' (TERM): terminfo has no entry for it; try TERM=xterm-256color";
    return false;
  }
  terminal_ = cur_term;
  auto fail = [this, &error](std::string why) {
    del_curterm(static_cast<TERMINAL*>(terminal_));
    terminal_ = nullptr;
    error = std::move(why);
    return false;
  };
  if (Cap("cup") == nullptr) return fail("the terminal type '" + std::string(term) + "' (TERM) cannot move the cursor");
  if (tcgetattr(kTty, &gSavedMode) != 0) {
    return fail(std::string("cannot read the terminal's mode: ") + std::strerror(errno));
  }
  if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  gTermSignal = 0;
  gTermTaken = 0;
  gResize = 0;
  gContinued = 0;
  gResetLen = 0;
  // A stop waits until the terminal is wholly the program's, so that it gives back all of it.
  const Blocked stops(Only(SIGTSTP));
  InstallHandlers();
  open_ = true;

  AppendReset("\x18");  // cancels an escape sequence that a crash cut short
  AppendReset(WithoutPadding(Cap("sgr0")));
  AppendReset(WithoutPadding(Cap("op")));
  AppendReset(WithoutPadding(Cap("cnorm")));
  AppendReset(WithoutPadding(Cap("rmkx")));
  AppendReset(WithoutPadding(Cap("rmcup")));
  AppendReset(kPasteOff);
  gActive = 1;
  // A plain exit() from anywhere gives the terminal back too.
  static const bool atExitRegistered = std::atexit([] { EmergencyRestore(); }) == 0;
  (void)atExitRegistered;

  gProgramMode = ProgramMode(gSavedMode);
  tcsetattr(kTty, TCSADRAIN, &gProgramMode);
  // A lone Esc answers at once, not after a second; a key whose bytes come apart over a slow
  // link still has time to arrive whole.
  escDelay_ = EscDelayMs(std::getenv("ESCDELAY"), IsRemote(std::getenv("SSH_CONNECTION"), std::getenv("SSH_TTY")));
  hasColors_ = HasColors();
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  caps_ = TerminalCaps::FromTerminfo();
  civis_ = WithoutPadding(Cap("civis"));
  cnorm_ = WithoutPadding(Cap("cnorm"));
  cvvis_ = WithoutPadding(Cap("cvvis"));
  styleSet_ = WithoutPadding(Cap("Ss"));
  const std::string bel = WithoutPadding(Cap("bel"));
  bell_ = bel.empty() ? WithoutPadding(Cap("flash")) : bel;
  // The screen ready, keypad mode (the keys' strings the entry names), and bracketed paste: a
  // paste comes marked, so that the host types its text and none of its controls.
  int rows = 0, cols = 0;
  Size(rows, cols);
  const std::string keypad = WithoutPadding(Cap("smkx"));
  const std::string start = StartBytes(caps_, rows) + keypad + kPasteOn;
  WriteAll(kTty, start.data(), start.size());
  takeBack_ = WithoutPadding(Cap("smcup")) + keypad + kPasteOn;

  // What the program writes to stderr would scribble over the screen: hold it until the end.
  if (isatty(STDERR_FILENO)) {
    gCaptureFile = std::tmpfile();
    gSavedStderr = gCaptureFile != nullptr ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (gSavedStderr >= 0) {
      gCapture = fileno(gCaptureFile);
      std::fflush(stderr);
      dup2(gCapture, STDERR_FILENO);
    }
  }
  return true;
}

namespace {
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";
}  // namespace

void TerminalSession::StartMouse() {
  if (!open_ || mouse_) return;
  mouse_ = true;
  // Undone on every way out, the emergency one too: reports after the end would type into the
  // shell.
  AppendReset(kMouseOff);
  WriteAll(kTty, kMouseOn, sizeof kMouseOn - 1);
}

void TerminalSession::Close() {
  if (!open_) return;
  // Giving the terminal back waits for it to take the bytes, as every write of the program
  // does; a terminating signal still ends the program meanwhile (its handler finds nothing left
  // to give back), and the deadline of one already taken still stands.
  sigset_t own = OwnSignalSet(), previous;
  for (int sig : kTerminating) sigdelset(&own, sig);
  sigdelset(&own, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &own, &previous);
  if (gTermSignal == 0) alarm(0);
  gActive = 0;
  gContinued = 0;
  // The rendition, the cursor and the mouse as they were; then the cursor to the bottom row, the
  // alternate screen and keypad mode left.
  std::string restore = caps_.sgr0;
  if (cursorChanged_) restore += cnorm_;
  if (styleShown_ != 0) restore += Fill(styleSet_, 0);
  if (mouse_) restore += kMouseOff;
  mouse_ = false;
  restore += kPasteOff;
  int rows = 0, cols = 0;
  Size(rows, cols);
  restore += Fill(caps_.cup, rows - 1, 0) + WithoutPadding(Cap("rmcup")) + "\r" + WithoutPadding(Cap("rmkx"));
  WriteAll(kTty, restore.data(), restore.size());
  tcsetattr(kTty, TCSADRAIN, &gSavedMode);
  del_curterm(static_cast<TERMINAL*>(terminal_));
  terminal_ = nullptr;
  std::fflush(stderr);
  ShowCapturedStderr();
  if (gSavedStderr >= 0) close(gSavedStderr);
  gSavedStderr = -1;
  if (gCaptureFile != nullptr) std::fclose(gCaptureFile);
  gCaptureFile = nullptr;
  const sigset_t all = OwnSignalSet();
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  alarm(0);
  RemoveHandlers();
  CloseWake();
  open_ = false;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalSession::StartColors(bool themePalette) {
  if (!open_ || !hasColors_ || depth_ != ColorDepth::None) return;
  // The frame writer sends ANSI colour numbers.
  if (caps_.setaf.empty() || caps_.setab.empty()) return;
  // A direct-colour entry's setaf takes RGB values from 8 up, so 8-15 would come out nearly
  // black: there the colours go as RGB, or as the plain SGR numbers of the 16.
  const bool direct = caps_.rgb || caps_.colors > 256;
  if (direct) {
    depth_ = ColorDepth::Sixteen;
    codes_ = themePalette ? ColourCodes::Ansi : ColourCodes::Rgb;
  } else if (caps_.colors >= 256 && !themePalette) {
    depth_ = ColorDepth::Cube256;
  } else {
    depth_ = caps_.colors >= 16 ? ColorDepth::Sixteen : caps_.colors >= 8 ? ColorDepth::Eight : ColorDepth::None;
  }
}

void TerminalSession::Size(int& rows, int& cols) const {
  winsize size{};
  if (ioctl(kTty, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  } else {
    rows = SizeWithoutTty("LINES", "lines", 24);
    cols = SizeWithoutTty("COLUMNS", "cols", 80);
  }
  rows = std::min(rows, kMostRows);
  cols = std::min(cols, kMostCols);
}

void TerminalSession::AppendCursor(CursorLook look, std::string& out) {
  if (cursorKnown_ && look == cursor_) return;
  const bool wasHidden = !cursorKnown_ || cursor_ == CursorLook::Hidden;
  cursorKnown_ = true;
  cursor_ = look;
  cursorChanged_ = true;
  if (look == CursorLook::Hidden) {
    out += civis_;
    return;
  }
  if (wasHidden) out += cnorm_;
  if (styleSet_.empty()) {
    // No cursor styles: the terminal's "very visible" cursor stands for the insert shape.
    if (look == CursorLook::Block) {
      out += cvvis_;
    } else if (!wasHidden) {
      out += cnorm_;
    }
    return;
  }
  // DECSCUSR styles: 1 blinking block, 3 blinking underline, as a PC cursor blinks.
  const int style = look == CursorLook::Block ? 1 : 3;
  if (style == styleShown_) return;
  // Style 0 is the terminal's own default, whatever the user has set it to.
  if (!styleResetKept_) AppendReset(Fill(styleSet_, 0));
  styleResetKept_ = true;
  styleShown_ = style;
  out += Fill(styleSet_, style);
}

int TerminalSession::WakeFd() const { return gWake[0]; }

void TerminalSession::DrainWake() {
  char buffer[64];
  while (gWake[0] >= 0 && read(gWake[0], buffer, sizeof buffer) > 0) {
  }
}

int TerminalSession::TakeTermination() {
  if (gTermSignal == 0 || gTermTaken != 0) return 0;
  gTermTaken = 1;
  return gTermSignal;
}

bool TerminalSession::TakeContinue() {
  if (gContinued == 0 || !open_) return false;
  // A stop meanwhile waits for the terminal to be whole again.
  const Blocked stops(Only(SIGTSTP));
  gContinued = 0;
  if (!Foreground()) {
    // Continued in the background (bg): the terminal is the shell's. The screen is given back
    // (the mode is already the shell's), and the program waits as a job until it is in the
    // foreground again; SIGTERM, SIGHUP and SIGINT end it meanwhile.
    {
      const Blocked ttou(Only(SIGTTOU));
      GiveBack();
    }
    WaitForForeground();
    gContinued = 0;
  }
  // The mode, the alternate screen, keypad mode and the mouse again; the cursor's look is sent
  // again with the next frame, which the host paints whole.
  tcsetattr(kTty, TCSADRAIN, &gProgramMode);
  gActive = 1;
  std::string take = takeBack_;
  if (mouse_) take += kMouseOn;
  WriteAll(kTty, take.data(), take.size());
  cursorKnown_ = false;
  styleShown_ = 0;
  return true;
}

bool TerminalSession::WriteFrame(const std::string& bytes) {
  // Not cut in two by a stop; and after one, nothing more is written before the terminal is
  // taken back.
  const Blocked stops(Only(SIGTSTP));
  if (gContinued != 0) return false;
  WriteAll(kTty, bytes.data(), bytes.size());
  return true;
}

void TerminalSession::Bell() {
  if (!bell_.empty()) WriteFrame(bell_);
}

bool TerminalSession::TakeResize() {
  if (gResize == 0) return false;
  gResize = 0;
  return true;
}

}  // namespace pc::terminal
