// soak_terminal LANTERN [RESIZES [BURST_BYTES [WINCHES [STOPS]]]]: the real program on a
// pseudo-terminal under a terminal emulator, put through what a long session does to it:
// resizes from 1 x 1 to 300 x 100 while the user moves about, a burst of input, storms of
// SIGWINCH, stop and continue cycles, and the terminal closed under it. After each, the frame
// on the emulator must be exactly the one a quiet run shows, and at the end the terminal must be
// left as it was found. Prints one line of figures per part; exit code 1 if any part failed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Cell;
using e2e::PtyTerminal;

const char* gBinary = nullptr;

// Keys that move about the topics without leaving the menu: arrows, Tab, Space, F1, F2 and
// the hot letters but W (the calculator) and Q.
const std::vector<std::string> kMoves = {"\x1bOB", "\x1bOA", "\x1b[B", "\x1b[A", "\t", " ", "\x1b[Z",
                                         "\x1bOP", "\x1bOQ", "g", "v", "l", "n", "m", "a",
                                         "c", "t", "h", "p", "r", "s"};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

e2e::Launch App() {
  e2e::Launch l;
  l.args = {gBinary};
  return l;
}

// The screen once the bar is on General after Enter at the title and G: the frame every part
// must come back to.
std::vector<Cell> gReference;

std::vector<Cell> Frame(const PtyTerminal& t) {
  std::vector<Cell> cells;
  for (int r = 0; r < t.rows(); ++r) {
    for (int c = 0; c < t.cols(); ++c) cells.push_back(t.CellAt(r, c));
  }
  return cells;
}


int Differences(const PtyTerminal& t) {
  if (t.rows() != 25 || t.cols() != 80) return 2000;
  const std::vector<Cell> now = Frame(t);
  int diff = 0;
  // What shows: a blank's foreground is not sent.
  for (std::size_t i = 0; i < now.size() && i < gReference.size(); ++i) {
    diff += e2e::LookSame(now[i], gReference[i]) ? 0 : 1;
  }
  return diff;
}

// User and system time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

// The program draws only when it waits with no key left: it has dealt with what was sent once
// it has used no processor time for a while.
void UntilIdle(PtyTerminal& t, double limitSeconds) {
  const auto start = Clock::now();
  for (long before = -1; Seconds(start) < limitSeconds;) {
    const long now = CpuTicks(t.pid());
    if (now == before) return;
    before = now;
    t.Pump(300);
  }
}

bool ToMainMenu(PtyTerminal& t) {
  if (!t.WaitForText("Press any key", 10000)) return false;
  t.Send("\r");
  return t.WaitForText("QUILLSTREAM LANTERN...", 10000);
}

// Back on General, the frame must settle to the reference.
bool BackOnGeneral(PtyTerminal& t, int& diff) {
  UntilIdle(t, 600);
  t.Send("g");
  const bool settled = t.WaitFor([&] { return Differences(t) == 0; }, 10000);
  diff = Differences(t);
  return settled;
}

// Q ends the presentation: exit code 0 and the terminal as it was found.
bool EndsAndRestores(PtyTerminal& t, std::string& why) {
  t.Send("q");
  const std::optional<int> status = t.WaitExit(10000);
  if (!status) return why = "did not end after Q", false;
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return why = "ended with status " + std::to_string(*status), false;
  if (t.AltScreen()) return why = "alternate screen left on", false;
  if (!t.CursorVisible()) return why = "cursor left hidden", false;
  if (!e2e::SameMode(t.Mode(), t.InitialMode())) return why = "tty mode not restored", false;
  return true;
}

bool Report(const char* part, bool ok, const std::string& figures, const std::string& why) {
  std::printf("%-22s %s  %s%s%s\n", part, ok ? "ok    " : "FAILED", figures.c_str(), why.empty() ? "" : ": ",
              why.c_str());
  std::fflush(stdout);
  return ok;
}

bool MakeReference() {
  PtyTerminal t(App());
  if (!ToMainMenu(t)) return false;
  t.Send("g");
  t.WaitForText("GENERAL INFORMATION", 10000);
  t.Pump(500);
  gReference = Frame(t);
  std::string why;
  return EndsAndRestores(t, why);
}

bool Resizes(int count, std::mt19937& random) {
  PtyTerminal t(App());
  const auto start = Clock::now();
  if (!ToMainMenu(t)) return Report("resizes", false, "", "main menu not reached");
  std::uniform_int_distribution<int> rows(1, 100), cols(1, 300);
  for (int i = 0; i < count; ++i) {
    t.Resize(rows(random), cols(random));
    t.Send(kMoves[random() % kMoves.size()]);
    t.Pump(static_cast<int>(random() % 4));
  }
  t.Resize(25, 80);
  int diff = 0;
  std::string why;
  const bool frame = BackOnGeneral(t, diff);
  if (!frame) why = std::to_string(diff) + " cells differ from the quiet run";
  const bool ended = frame && EndsAndRestores(t, why);
  return Report("resizes", frame && ended,
                std::to_string(count) + " resizes with keys, " + std::to_string(t.BytesReceived()) + " bytes out, " +
                    std::to_string(Seconds(start)).substr(0, 5) + " s",
                why);
}

bool Burst(std::size_t bytes, std::mt19937& random) {
  PtyTerminal t(App());
  if (!ToMainMenu(t)) return Report("input burst", false, "", "main menu not reached");
  std::string input;
  while (input.size() < bytes) input += kMoves[random() % kMoves.size()];
  const auto start = Clock::now();
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0; at < input.size(); at += kChunk) {
    t.Send(std::string_view(input).substr(at, kChunk));
    t.Pump(1);
  }
  const double sent = Seconds(start);
  UntilIdle(t, 600);
  int diff = 0;
  std::string why;
  const bool frame = BackOnGeneral(t, diff);
  if (!frame) why = std::to_string(diff) + " cells differ from the quiet run";
  const bool ended = frame && EndsAndRestores(t, why);
  return Report("input burst", frame && ended,
                std::to_string(input.size()) + " bytes in " + std::to_string(sent).substr(0, 5) + " s, dealt with in " +
                    std::to_string(Seconds(start)).substr(0, 5) + " s",
                why);
}

bool WinchStorm(int count, std::mt19937& random) {
  PtyTerminal t(App());
  if (!ToMainMenu(t)) return Report("SIGWINCH storm", false, "", "main menu not reached");
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    t.Signal(SIGWINCH);
    if (i % 100 == 0) {
      t.Send(kMoves[random() % kMoves.size()]);
      t.Pump(1);
    }
  }
  int diff = 0;
  std::string why;
  const bool frame = BackOnGeneral(t, diff);
  if (!frame) why = std::to_string(diff) + " cells differ from the quiet run";
  const bool ended = frame && EndsAndRestores(t, why);
  return Report("SIGWINCH storm", frame && ended,
                std::to_string(count) + " signals in " + std::to_string(Seconds(start)).substr(0, 5) + " s", why);
}

bool StopContinue(int cycles, std::mt19937& random) {
  // A job of its own process group: the kernel drops job-control stops in an orphaned one.
  e2e::Launch launch = App();
  launch.job = true;
  PtyTerminal t(launch);
  if (!ToMainMenu(t)) return Report("SIGTSTP/SIGCONT", false, "", "main menu not reached");
  const auto start = Clock::now();
  int restoredWhileStopped = 0;
  for (int i = 0; i < cycles; ++i) {
    t.Signal(SIGTSTP);
    // A stopped program has given the terminal back to the shell.
    if (t.WaitStopped(2000) && e2e::SameMode(t.Mode(), t.InitialMode()) && !t.AltScreen() && t.CursorVisible() &&
        t.MouseMode() == 0) {
      ++restoredWhileStopped;
    }
    t.Signal(SIGCONT);
    t.Send(kMoves[random() % kMoves.size()]);
    t.Pump(5);
  }
  int diff = 0;
  std::string why;
  const bool frame = BackOnGeneral(t, diff);
  if (!frame) why = std::to_string(diff) + " cells differ from the quiet run";
  if (restoredWhileStopped != cycles) why = "the terminal not given back while stopped";
  const bool ended = frame && restoredWhileStopped == cycles && EndsAndRestores(t, why);
  return Report("SIGTSTP/SIGCONT", frame && ended,
                std::to_string(cycles) + " cycles in " + std::to_string(Seconds(start)).substr(0, 5) +
                    " s; terminal given back while stopped in " + std::to_string(restoredWhileStopped) + " of " +
                    std::to_string(cycles),
                why);
}

// The terminal goes away under the program (the emulator's window closed): it must end at once,
// not spin on a dead terminal.
bool PtyClosed() {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return Report("pty closed", false, "", "no pty");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(gBinary, gBinary, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string out;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (out.find("Press any key") == std::string::npos && Clock::now() < deadline) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const auto closed = Clock::now();
  close(master);
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 && Seconds(closed) < 10) usleep(2000);
  const double took = Seconds(closed);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Report("pty closed", false, "", "still running 10 s after the terminal closed");
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const std::string how = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
  return Report("pty closed", took < 2.0,
                "ended " + std::to_string(took).substr(0, 5) + " s after, " + how + ", " + std::to_string(cpu).substr(0, 5) +
                    " s of CPU in all",
                took < 2.0 ? "" : "too slow");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LANTERN [RESIZES [BURST_BYTES [WINCHES [STOPS]]]]\n", argv[0]);
    return 2;
  }
  gBinary = argv[1];
  const int resizes = argc > 2 ? std::atoi(argv[2]) : 1000;
  const auto burst = static_cast<std::size_t>(argc > 3 ? std::atol(argv[3]) : 1 << 20);
  const int winches = argc > 4 ? std::atoi(argv[4]) : 10000;
  const int stops = argc > 5 ? std::atoi(argv[5]) : 100;
  std::mt19937 random(20240613);

  if (!MakeReference()) {
    std::fprintf(stderr, "the quiet run did not reach General and end\n");
    return 1;
  }
  bool ok = true;
  ok = Resizes(resizes, random) && ok;
  ok = Burst(burst, random) && ok;
  ok = WinchStorm(winches, random) && ok;
  ok = StopContinue(stops, random) && ok;
  ok = PtyClosed() && ok;
  return ok ? 0 : 1;
}
