/*
 * Runs a program on a pseudo-terminal, feeds what it writes to a libvterm screen and lets tests
 * ask what a person at the terminal would see. The constructor opens the pty, prepares the
 * emulator and the environment, then forks the program directly or through a small job-control
 * shell. Output moves when a test calls a waiting or pumping method: these read the master side,
 * append the raw bytes to a log and pass them to the emulator, whose cells and cursor the query
 * methods then read. The exit status is stored once it has been collected, and later calls rely on
 * that. Standalone helpers compare cells and terminal modes, replay recorded bytes on a fresh
 * screen and run a program on pipes without a terminal.
 */
#include "tests/e2e/pty_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "pc/codepage437.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so with 0.9 ms left it already gives 0, which the waiting
// loops take as the end of their time.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// The pty's master is non-blocking, so a full buffer shows up as EAGAIN and the write is tried
// again at once. Any other error ends the call silently with the rest unsent.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The environment for the child, built before the fork.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  // An empty optional removes a variable, a value sets or replaces it. The split is at the first
  // '=', so "A=b=c" becomes name A with value "b=c".
  std::map<std::string, std::optional<std::string>> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) merged[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : merged) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive them and
// stay unchanged until execve. The null at the end is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// A blank shows nothing of its foreground colour, and a full block below hides its background, so
// a difference there can't be seen.
bool ShowsForeground(const Cell& cell) { return cell.text != " " && cell.text != "\u00a0"; }
bool ShowsBackground(const Cell& cell) { return cell.text != "\u2588"; }

// Compares what the eye can tell apart: two spaces on the same background match even if one has
// foreground 7 and the other 14, and two full blocks match whatever their backgrounds. Testing one
// cell's glyph is enough, since the texts are already known to be equal.
bool LookSame(const Cell& a, const Cell& b) {
  if (a.text != b.text || a.underline != b.underline || a.reverse != b.reverse) return false;
  if (ShowsForeground(a) && (a.fg != b.fg || a.bold != b.bold || a.blink != b.blink)) return false;
  return !ShowsBackground(a) || a.bg == b.bg;
}

// ANSI numbers have red in bit 0 and blue in bit 2, the PC's the other way round; the table swaps
// them and bit 3, brightness, is carried over. Bright blue, 12, gives kPc[4] + 8 = 9.
int PcColorFromAnsi(int ansi) {
  static constexpr std::array<int, 8> kPc = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[static_cast<std::size_t>(ansi & 7)] + (ansi & 8);
}

struct VTermCallbacks {
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN: self->altScreen_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: self->cursorBlink_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE: self->cursorShape_ = value->number; break;
      case VTERM_PROP_MOUSE: self->mouseMode_ = value->number; break;
      default: break;
    }
    // A result of 1 tells libvterm that the property is accepted; properties without a case above
    // are accepted too.
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
  }
  // The emulator's answers to the program's queries go back to the program.
  static void Output(const char* bytes, std::size_t len, void* user) {
    WriteAll(static_cast<PtyTerminal*>(user)->master_, bytes, len);
  }
};

// A test may give the tty another size than the emulator's, for a terminal that misreports itself;
// without ttyRows or ttyCols both agree.
PtyTerminal::PtyTerminal(const Launch& launch)
    : rows_(launch.rows), cols_(launch.cols), emulate_(launch.emulate), wholeUpdates_(launch.wholeUpdates) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.ttyRows > 0 ? launch.ttyRows : rows_);
  size.ws_col = static_cast<unsigned short>(launch.ttyCols > 0 ? launch.ttyCols : cols_);
  // The parent keeps the slave side open for the object's whole life: the mode can then still be
  // read after the program has ended, and the master doesn't report a hang-up while its last
  // output is being fetched.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  // Close-on-exec keeps both descriptors out of the program, which gets the terminal as its
  // standard streams alone; dup2 clears the flag on the copies.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Drain reads until nothing is left, so a blocking master would hang it at the first empty read.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Taken before the fork, so this is the mode as it was before the program could change it.
  tcgetattr(slave_, &initial_);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VTermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer and doesn't copy the table.
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, VTermCallbacks::TermProp, VTermCallbacks::Bell, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // The hard reset comes after the callbacks are set, so the initial cursor properties are
  // reported through TermProp like later changes.
  vterm_screen_reset(screen_, 1);

  // Settings of the machine running the tests that could change the program's behaviour are
  // removed first. TERM comes next and launch.env last, so a test can override any of these.
  std::map<std::string, std::optional<std::string>> changes = {
      {"LC_ALL", "C.UTF-8"}, {"LINES", std::nullopt},    {"COLUMNS", std::nullopt},
      {"NO_COLOR", std::nullopt}, {"ESCDELAY", std::nullopt}, {"SSH_CONNECTION", std::nullopt},
      {"SSH_TTY", std::nullopt}};
  changes["TERM"] = launch.term;
  for (const auto& [name, value] : launch.env) changes[name] = value;
  std::vector<std::string> env = BuildEnvironment(changes);
  std::vector<std::string> args = launch.args;
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argv = Pointers(args);

  if (launch.job) {
    StartJob(argv.data(), envp.data(), launch.background);
    return;
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY requires before it can make the
    // slave one. From then on, the control keys and size changes raise signals in the program.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // Reached when execve fails; the test then sees exit status 127, as from a shell. _exit skips
    // the exit handlers and buffers copied from the test process.
    _exit(127);
  }
}

namespace {

// False means the end of the stream or an error before all bytes came; part of the data may
// already have been stored.
bool ReadWhole(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The shell, in the forked child until it ends: only system calls. It leads the session, keeps
// the terminal for itself when the job is in the background, obeys the test's commands and
// reports the job's end.
[[noreturn]] void RunShell(int master, int slave, int commands, int report, char** argv, char** envp, bool background,
                           const termios& cooked) {
  close(master);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // The shell calls tcsetpgrp and tcsetattr while another group may own the terminal, which would
  // stop it with SIGTTOU by default.
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  const pid_t job = fork();
  if (job == 0) {
    // Parent and child both set the process group and the terminal's owner, because either may run
    // first after the fork: the job must own the terminal before it starts, and the shell must not
    // signal a group that doesn't exist yet.
    setpgid(0, 0);
    if (!background) tcsetpgrp(slave, getpid());
    // Ignored signals stay ignored across execve, so the job has to get the defaults back here or
    // Ctrl-C and Ctrl-Z would do nothing to it.
    action.sa_handler = SIG_DFL;
    for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  setpgid(job, job);
  if (!background) tcsetpgrp(slave, job);
  // The report pipe carries two things in this order: the job's pid, read by StartJob, and at the
  // end its raw wait status, read by the exit waits.
  if (write(report, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(1);
  for (;;) {
    int status = 0;
    // Without WUNTRACED a job that merely stops isn't reported, so this matches its end. The 10 ms
    // limit on the poll below brings the loop back here regularly when no command arrives.
    if (waitpid(job, &status, WNOHANG) == job) {
      [[maybe_unused]] const ssize_t n = write(report, &status, sizeof status);
      _exit(0);
    }
    pollfd fd = {commands, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) continue;
    char command = 0;
    uint32_t size = 0;
    if (!ReadWhole(commands, &command, 1) || !ReadWhole(commands, &size, sizeof size)) {
      kill(-job, SIGKILL);
      _exit(1);
    }
    char words[256];
    if (size > sizeof words || !ReadWhole(commands, words, size)) _exit(1);
    // Acts as a shell does when a job stops: it takes the terminal, restores the mode from before
    // the start and prints its words there.
    if (command == 't') {
      tcsetpgrp(slave, getpgrp());
      tcsetattr(slave, TCSADRAIN, &cooked);
      WriteAll(slave, words, size);
    } else if (command == 'f') {
      // The terminal is handed over before the job continues; a job woken first could touch the
      // terminal from the background and be stopped again.
      tcsetpgrp(slave, job);
      kill(-job, SIGCONT);
    } else if (command == 'b') {
      tcsetpgrp(slave, getpgrp());
      kill(-job, SIGCONT);
    }
  }
}

}  // namespace

void PtyTerminal::StartJob(char** argv, char** envp, bool background) {
  int commands[2], report[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  shell_ = fork();
  if (shell_ < 0) throw std::runtime_error("fork failed");
  if (shell_ == 0) RunShell(master_, slave_, commands[0], report[1], argv, envp, background, initial_);
  close(commands[0]);
  close(report[1]);
  toShell_ = commands[1];
  fromShell_ = report[0];
  // The parent has closed its copy of the writing end, so a shell that dies before reporting gives
  // an end of file here and not an endless wait.
  if (!ReadWhole(fromShell_, &pid_, sizeof pid_)) throw std::runtime_error("the shell did not start the job");
}

// A message is one command byte, a four-byte length in the machine's own order, then the words.
// RunShell accepts at most 256 bytes of words. The call returns once the message is written, not
// once the shell has acted, so callers must wait for the effect.
void PtyTerminal::Tell(char command, std::string_view words) {
  const auto size = static_cast<uint32_t>(words.size());
  std::string message(1, command);
  message.append(reinterpret_cast<const char*>(&size), sizeof size);
  message.append(words);
  WriteAll(toShell_, message.data(), message.size());
}

void PtyTerminal::ShellTakesTerminal(std::string_view words) { Tell('t', words); }
void PtyTerminal::Foreground() { Tell('f'); }
void PtyTerminal::Background() { Tell('b'); }

namespace {

// The fields of /proc/PID/stat (or of one thread's) after the command's name: the state
// first; empty if the process is gone.
std::string StatAfterName(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char line[1024];
  const ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return {};
  line[n] = '\0';
  // The name in parentheses may itself hold spaces or parentheses, so the fields are counted from
  // the last ')'.
  const char* paren = std::strrchr(line, ')');
  return paren != nullptr && paren[1] == ' ' ? std::string(paren + 2) : std::string();
}

}  // namespace

bool PtyTerminal::Stopped() const {
  const std::string stat = StatAfterName("/proc/" + std::to_string(pid_) + "/stat");
  return !stat.empty() && stat[0] == 'T';
}

// Looks at every thread, since the main one may sleep while another works. State D, an
// uninterruptible wait, counts as running because the program is still inside a system call it
// will come back from.
bool PtyTerminal::Running() const {
  if (pid_ <= 0 || status_) return false;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool running = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string stat = StatAfterName(tasks + "/" + entry->d_name + "/stat");
    running = running || (!stat.empty() && (stat[0] == 'R' || stat[0] == 'D'));
  }
  closedir(dir);
  return running;
}

double PtyTerminal::CpuSeconds() const {
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime.
  std::istringstream fields(StatAfterName("/proc/" + std::to_string(pid_) + "/stat"));
  std::string field;
  long ticks = 0;
  for (int i = 0; i < 13 && fields >> field; ++i) {
    // Counting from the state as 0, utime is field 11 and stime 12. With 100 ticks a second, 150
    // and 50 give 2.0 seconds; a process that is gone gives 0.
    if (i >= 11) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool PtyTerminal::WaitStopped(int timeoutMs) {
  if (!WaitFor([&] { return Stopped(); }, timeoutMs)) return false;
  while (ReadSome(0)) {  // what it wrote before the stop
  }
  return true;
}

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    // The program can be waited for here only if it is this process's own child; under the job
    // shell it is the shell's.
    if (shell_ < 0) waitpid(pid_, &status, 0);
  }
  if (shell_ > 0) {
    if (toShell_ >= 0) close(toShell_);  // the shell ends when its commands do
    kill(shell_, SIGKILL);
    int status = 0;
    waitpid(shell_, &status, 0);
    if (fromShell_ >= 0) close(fromShell_);
  }
  if (vt_ != nullptr) vterm_free(vt_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyTerminal::Send(std::string_view bytes) { WriteAll(master_, bytes.data(), bytes.size()); }

void PtyTerminal::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // Output not yet read at this point will reach the emulator at the new size, even if the program
  // wrote it for the old one.
  vterm_set_size(vt_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH to the program, as it does for a terminal emulator.
  ioctl(master_, TIOCSWINSZ, &size);
}

// Changes what the kernel reports and leaves the emulator, rows_ and cols_ alone, so the two sizes
// disagree afterwards.
void PtyTerminal::ResizeTtyOnly(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::Signal(int sig) { kill(pid_, sig); }

bool PtyTerminal::ReadSome(int timeoutMs) {
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  return Drain();
}

bool PtyTerminal::Drain() {
  // A read of a pty that finds nothing first waits for the bytes the kernel is still moving
  // to it, so an empty read means all the program wrote is here (poll alone does not wait).
  bool any = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    lastOutput_ = Clock::now();
    // The log grows from the start of the run and is kept with emulate_ off too; the cell and
    // cursor queries then see none of this output.
    received_.append(buffer, static_cast<std::size_t>(n));
    if (emulate_) vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
    any = true;
  }
  return any;
}

bool PtyTerminal::Settled() {
  // Not running, the program is not in the middle of writing an update (one blocked on a
  // full pty would leave something to read); sampled before the read, so the read takes in
  // all it wrote up to then.
  const bool running = wholeUpdates_ && Running();
  const bool more = Drain();
  return !running && !more;
}

// The condition is tested at settled moments, so it doesn't see half an update. A program that
// writes without pause, or keeps running while wholeUpdates_ is on, may run into the timeout even
// though the condition would hold. A timeout of 0 still gives one look.
bool PtyTerminal::WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const bool settled = Settled();
    if (settled && cond()) return true;
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    // A program at work is looked at again soon; one that waits, when it writes.
    ReadSome(std::min(left, settled ? 50 : 2));
  }
}

// Rows are joined with line breaks in ScreenText, so a text that continues on the next row isn't
// found.
bool PtyTerminal::WaitForText(std::string_view text, int timeoutMs) {
  return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeoutMs);
}

// Measures processor time used from this call on, not time on the clock. A program that computes
// without a pause needs wholeUpdates off, or WaitFor never finds it settled.
bool WaitComputed(PtyTerminal& t, double seconds) {
  const double from = t.CpuSeconds();
  return t.WaitFor([&] { return t.CpuSeconds() >= from + seconds; });
}

// An empty input queue shows that the bytes were read; that no thread runs shows that the program
// has finished with them and waits again. This lets a test check that a key had no effect.
bool PtyTerminal::WaitInputTaken(int timeoutMs) {
  return WaitFor(
      [&] {
        int unread = 0;
        return ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0 && !Running();
      },
      timeoutMs);
}

// Keeps reading for the whole time even when nothing comes, so the screen is current at the end.
void PtyTerminal::Pump(int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (int left = ms; left > 0; left = MsLeft(deadline)) ReadSome(left);
}

Cell PtyTerminal::CellAt(int row, int col) const { return ReadCell(vt_, screen_, row, col); }

Cell ReadCell(VTerm*, VTermScreen* screen, int row, int col) {
  Cell cell;
  VTermScreenCell raw{};
  // A position off the screen gives a default Cell, and so does the text of a cell nothing was
  // written to.
  if (vterm_screen_get_cell(screen, VTermPos{row, col}, &raw) == 0) return cell;
  if (raw.chars[0] != 0) {
    cell.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      cell.text += pc::EncodeUtf8(static_cast<char32_t>(raw.chars[i]));
    }
  }
  // Takes the colour by value because the conversion to RGB changes it in place. The terminal's
  // default colour has no known RGB value and gives -1.
  auto rgb = [screen](VTermColor c, bool foreground) -> long {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    vterm_screen_convert_color_to_rgb(screen, &c);
    return static_cast<long>(c.rgb.red) << 16 | static_cast<long>(c.rgb.green) << 8 | c.rgb.blue;
  };
  auto colour = [&rgb](VTermColor c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return PcColorFromAnsi(c.indexed.idx);
    // A colour given otherwise (the 256-colour cube, RGB): the nearest of the VGA palette's.
    static constexpr std::array<long, 16> kVga = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // The least sum of squared differences over red, green and blue wins, and the lower number on
    // a tie. For 0xFF0000, entry 4 (0xAA0000) is at 85² = 7225 and entry 12 (0xFF5555) at 14450,
    // so the result is 4.
    const long value = rgb(c, foreground);
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
      long distance = 0;
      for (int shift : {16, 8, 0}) {
        const long d = ((kVga[static_cast<std::size_t>(i)] >> shift) & 0xFF) - ((value >> shift) & 0xFF);
        distance += d * d;
      }
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return best;
  };
  cell.fg = colour(raw.fg, true);
  cell.bg = colour(raw.bg, false);
  cell.fgRgb = rgb(raw.fg, true);
  cell.bgRgb = rgb(raw.bg, false);
  // The palette number as the program sent it, not put into PC order and possibly above 15; -1 for
  // the default colour or one given as RGB.
  auto index = [](VTermColor c, bool foreground) {
    const bool dflt = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
    return !dflt && VTERM_COLOR_IS_INDEXED(&c) ? static_cast<int>(c.indexed.idx) : -1;
  };
  cell.fgIndex = index(raw.fg, true);
  cell.bgIndex = index(raw.bg, false);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.underline = raw.attrs.underline != 0;
  cell.reverse = raw.attrs.reverse != 0;
  // After the swap fg is the colour the glyph appears in, whichever way it was asked for; the
  // reverse flag itself stays set.
  if (cell.reverse) {
    std::swap(cell.fg, cell.bg);
    std::swap(cell.fgRgb, cell.bgRgb);
    std::swap(cell.fgIndex, cell.bgIndex);
  }
  return cell;
}

Emulator::Emulator(int rows, int cols) : vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vt_); }

void Emulator::Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
Cell Emulator::CellAt(int row, int col) const { return ReadCell(vt_, screen_, row, col); }

int Emulator::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int Emulator::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

// Cells come row by row: on 80 columns, row 2, column 5 (from 0) is element 165. No callbacks are
// set, so queries in the bytes reach no program.
std::vector<Cell> ReplayScreen(std::string_view bytes, int rows, int cols) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<Cell> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) cells.push_back(ReadCell(vt, screen, r, c));
  }
  vterm_free(vt);
  return cells;
}

std::string PtyTerminal::RowText(int row) const {
  std::string text;
  for (int col = 0; col < cols_; ++col) text += CellAt(row, col).text;
  return text;
}

std::string PtyTerminal::ScreenText() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) {
    if (row > 0) text += '\n';
    text += RowText(row);
  }
  return text;
}

int PtyTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int PtyTerminal::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

// Keeps reading while it waits, since a program held in a write to a full pty could not end. The
// result is the raw wait status, to be taken apart with WIFEXITED and its kin; once known it is
// returned again without another wait.
std::optional<int> PtyTerminal::WaitExit(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status = 0;
    if (shell_ > 0) {
      pollfd fd = {fromShell_, POLLIN, 0};
      if (poll(&fd, 1, 0) > 0 && ReadWhole(fromShell_, &status, sizeof status)) {
        status_ = status;
        break;
      }
    } else if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    const int left = MsLeft(deadline);
    if (left == 0) return std::nullopt;
    ReadSome(std::min(left, 20));
  }
  // Fetches what the program wrote just before its end, such as the sequences that restore the
  // screen.
  while (ReadSome(0)) {
  }
  return status_;
}

// Leaves the master unread throughout, as a terminal that has stopped reading would, to find out
// whether the program can end even then.
std::optional<int> PtyTerminal::WaitExitUnread(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status = 0;
    if (shell_ > 0) {
      pollfd fd = {fromShell_, POLLIN, 0};
      if (poll(&fd, 1, std::min(MsLeft(deadline), 20)) > 0 && ReadWhole(fromShell_, &status, sizeof status)) {
        status_ = status;
      }
    } else if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    } else {
      poll(nullptr, 0, std::min(MsLeft(deadline), 20));
    }
    if (!status_ && MsLeft(deadline) == 0) return std::nullopt;
  }
  return status_;
}

termios PtyTerminal::Mode() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

// Compares field by field, leaving out the line speeds and any padding, which a memcmp of the
// whole structure would take in.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Captured RunCaptured(const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env) {
  Captured result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> environment = BuildEnvironment(env);
  std::vector<std::string> arguments = args;
  std::vector<char*> envp = Pointers(environment);
  std::vector<char*> argv = Pointers(arguments);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal either
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With the writing ends still open here, the reads below would never see an end of file.
  close(out[1]);
  close(err[1]);
  std::array<pollfd, 2> fds = {{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  int open = 2;
  // Both pipes are watched together: reading one to its end first could block the program on the
  // other once that filled up. Ten seconds without output or an end of file also leave the loop.
  while (open > 0) {
    if (poll(fds.data(), fds.size(), 10000) <= 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A closed pipe may report a hang-up without POLLIN, so any event leads to a read, which
      // then returns 0. Setting the descriptor to -1 makes poll skip the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  waitpid(pid, &result.status, 0);
  return result;
}

// Rows and columns count from 1 here, as on the PC screen, and from 0 in CellAt.
std::string Text(const PtyTerminal& t, int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += t.CellAt(row - 1, c - 1).text;
  return s;
}

bool Shows(const PtyTerminal& t, int row, int col, const std::string& text) {
  std::u32string glyphs;
  pc::DecodeUtf8(text, glyphs);
  return Text(t, row, col, static_cast<int>(glyphs.size())) == text;
}

// Collects the parameters of the cursor-style sequence (Esc [ n space q) in the order they were
// sent; one without a number gives an empty string.
std::vector<std::string> CursorStyles(const std::string& bytes) {
  std::vector<std::string> styles;
  const std::regex style("\x1b\\[([0-9]*) q");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), style); it != std::sregex_iterator(); ++it) {
    styles.push_back((*it)[1]);
  }
  return styles;
}

}  // namespace e2e
