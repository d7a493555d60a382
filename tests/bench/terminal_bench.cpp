// The terminal host measured on pseudo-terminals side by side with its yardsticks in one run,
// and the figures printed as one table with their ratios. It passes or fails nothing.
//
// - Bytes: the walk of 14 Downs through the menu on four terminal types, against the byte
//   floor of the same frames (byte_floor.h), computed from what a second emulator shows and
//   holds before and after each frame (the colours as given, the pen the last frame left).
// - Idle wake-ups: the program waiting at the menu, in the calculator's form and on a help
//   page, and dialog's menu, all at once over one window; a wake-up is a voluntary context
//   switch (/proc/PID/task/*/status: a task that sleeps and is woken switches once).
// - Latency: Down through all 14 topics, one key to Lantern, the next to dialog --menu, and
//   so on; key to the last byte of its update, p50 and p95.
// - Instructions for one digit typed in the calculator: valgrind's callgrind (it needs none of
//   the processor's counters, which virtual machines often lack), counted between a zero and
//   a dump around the key, less what the same time idle costs.
// - Start-up and memory: exec to the last byte of the complete title, and VmHWM there, against
//   the smallest ncursesw program painting the same title (bare_title.cpp), in turn.
// With --before, an earlier build is measured beside this one, and every screen of the two is
// compared cell by cell as the terminal shows it.
#include <dirent.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/bench/byte_floor.h"
#include "tests/bench/shadow_terminal.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Launch;
using e2e::PtyTerminal;

constexpr const char* kDown = "\x1bOB";
constexpr const char* kHome = "\x1bOH";
constexpr const char* kF1 = "\x1bOP";
constexpr int kRows = 25, kCols = 80;
const char* const kTerms[] = {"xterm-256color", "xterm", "screen-256color", "linux"};
constexpr const char* kTitleText = "Quillstream approval";
constexpr const char* kTitleMark = "QK170491MV";  // in the title's bytes as sent
constexpr const char* kMenuText = "QUILLSTREAM is an on-line information";
constexpr const char* kFormText = "Number of first level subscribers";
constexpr const char* kHelpText = "Shopping and Savings";

struct Options {
  std::string lantern, before, bare, writeLog;
  std::string valgrind = "/usr/bin/valgrind";
  std::string only;  // one part: wire, screens, idle, latency, digit or start
  std::string witness;  // a file for each Down's bytes beside a way of sending the floor's
  int runs = 30;     // start-ups of each program
  int rounds = 10;   // walks of the 14 topics for latency
  int idleSeconds = 60;
  bool Part(const char* name) const { return only.empty() || only == name; }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t i = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[i];
}

std::string Thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// Bytes as C escapes, one line.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0x1b) {
      out += "\\E";
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Stops the run when the program does not get where the bench needs it.
void Expect(bool reached, const std::string& what) {
  if (!reached) throw std::runtime_error(what);
}

void Settle(PtyTerminal& t, int ms) {
  for (std::size_t seen = static_cast<std::size_t>(-1); seen != t.BytesReceived();) {
    seen = t.BytesReceived();
    t.Pump(ms);
  }
}

// Sends the bytes and waits for the update they cause to end.
void Press(PtyTerminal& t, const std::string& bytes, int quietMs = 40, int timeoutMs = 5000) {
  const std::size_t start = t.BytesReceived();
  t.Send(bytes);
  t.WaitFor([&] { return t.BytesReceived() > start; }, timeoutMs);
  Settle(t, quietMs);
}

Launch Program(const std::string& path, const std::string& term = "xterm-256color") {
  Launch launch;
  launch.args = {path};
  launch.term = term;
  launch.wholeUpdates = false;  // timings take the first sight of a change
  return launch;
}

void End(PtyTerminal& t, const std::string& key = "\x1b") {
  t.Send(key);
  if (!t.WaitExit(3000)) {
    t.Signal(SIGKILL);
    t.WaitExit(3000);
  }
}

std::size_t Lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

long long StatusValue(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::atoll(line.c_str() + name.size() + 1);
  }
  return 0;
}

std::vector<std::string> Tasks(pid_t pid) {
  std::vector<std::string> tasks;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') tasks.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return tasks;
}

// Every thread's voluntary context switches (each sleep that ends in a wake-up) and processor time.
struct Activity {
  long long wakeups = 0;
  long long cpuNs = 0;
};
Activity ActivityOf(pid_t pid) {
  Activity a;
  for (const std::string& task : Tasks(pid)) {
    a.wakeups += StatusValue(task + "/status", "voluntary_ctxt_switches");
    std::ifstream in(task + "/schedstat");
    long long ns = 0;
    in >> ns;
    a.cpuNs += ns;
  }
  return a;
}

// The terminal and a second emulator fed what it was sent, read as the byte floor reads one.
struct Watched {
  std::unique_ptr<PtyTerminal> t;
  bench::ShadowTerminal shadow{kRows, kCols};
  std::size_t fed = 0;
  bench::Screen Now() {
    shadow.Feed(std::string_view(t->Received()).substr(fed));
    fed = t->BytesReceived();
    return shadow.Now();
  }
};

bench::Entry EntryFor(const std::string& term, const termios& mode) {
  bench::Entry entry = bench::EntryOf(term);
  const bool post = (mode.c_oflag & OPOST) != 0;
  entry.crlf = post && (mode.c_oflag & ONLCR) != 0;
  entry.tabsExpand = post && (mode.c_oflag & TABDLY) == TAB3;
  return entry;
}

// --- bytes ---

struct Wire {
  std::size_t title = 0, titleFloor = 0;
  std::size_t walk = 0, walkFloor = 0, walkWrites = 0;
  std::size_t worstFrame = 0, worstFrameFloor = 0;  // the Down whose bytes exceed its floor the most
};

Wire MeasureWire(const Options& o, const std::string& binary, const std::string& term) {
  Wire w;
  const std::string log = "/tmp/lantern-bench-writes-" + std::to_string(getpid());
  std::remove(log.c_str());
  Launch launch = Program(binary, term);
  if (!o.writeLog.empty()) {
    launch.env["LD_PRELOAD"] = o.writeLog;
    launch.env["LANTERN_WRITE_LOG"] = log;
  }
  Watched watched;
  const bench::Screen empty = watched.shadow.Now();
  watched.t = std::make_unique<PtyTerminal>(launch);
  PtyTerminal& t = *watched.t;
  Expect(t.WaitForText(kTitleText), binary + " showed no title on " + term);
  Settle(t, 100);
  const bench::Entry entry = EntryFor(term, t.Mode());
  w.title = t.BytesReceived();
  // The bytes sent only bound the search; the floor does not depend on them.
  w.titleFloor = bench::ByteFloor(empty, watched.Now(), entry, false, w.title).bytes;
  Press(t, " ", 100);
  Expect(t.WaitForText(kMenuText), binary + " showed no menu on " + term);
  for (int step = 1; step <= 14; ++step) {
    const bench::Screen before = watched.Now();
    const std::size_t start = t.BytesReceived();
    const std::size_t lines = o.writeLog.empty() ? 0 : Lines(log);
    Press(t, kDown, 60);
    const std::size_t bytes = t.BytesReceived() - start;
    const bench::Floor found = bench::ByteFloor(before, watched.Now(), entry, !o.witness.empty(), bytes);
    const std::size_t floor = found.bytes;
    if (!o.witness.empty()) {
      std::ofstream out(o.witness, std::ios::app);
      out << term << " Down " << step << ": " << bytes << " B\n" << Escaped(t.Received().substr(start, bytes))
          << "\nfloor " << floor << " B\n" << Escaped(found.witness) << "\n\n";
    }
    w.walk += bytes;
    w.walkFloor += floor;
    if (!o.writeLog.empty()) w.walkWrites += Lines(log) - lines;
    const auto over = [](std::size_t a, std::size_t b) { return static_cast<long long>(a) - static_cast<long long>(b); };
    if (step == 1 || over(bytes, floor) > over(w.worstFrame, w.worstFrameFloor)) {
      w.worstFrame = bytes;
      w.worstFrameFloor = floor;
    }
  }
  End(t);
  std::remove(log.c_str());
  return w;
}

// --- every screen, as the terminal shows it ---

// The keys that lead through every screen: the title, the fourteen topics, the three help
// pages, and the calculator (its form, the worked example's results, the narrative, the notes).
const std::vector<std::string>& ScreenKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {" "};
    for (int i = 0; i < 13; ++i) k.push_back(kDown);
    for (const char* letter : {"g", "m", "r"}) {
      k.push_back(letter);
      k.push_back(kF1);
    }
    k.push_back("w");
    for (const char* key : {"6", "\r", "2", "\r", "2", "\r", "2", "\r", "2", "\r", "2", "\r", " ", " "}) {
      k.push_back(key);
    }
    return k;
  }();
  return keys;
}

std::vector<std::vector<e2e::Cell>> EveryScreen(const std::string& binary, const std::string& term, bool mono) {
  Launch launch = Program(binary, term);
  if (mono) launch.env["NO_COLOR"] = "1";
  PtyTerminal t(launch);
  t.WaitForText(kTitleText);
  Settle(t, 100);
  auto snapshot = [&t] {
    std::vector<e2e::Cell> cells;
    for (int row = 0; row < t.rows(); ++row) {
      for (int col = 0; col < t.cols(); ++col) cells.push_back(t.CellAt(row, col));
    }
    return cells;
  };
  std::vector<std::vector<e2e::Cell>> screens = {snapshot()};
  for (const std::string& key : ScreenKeys()) {
    Press(t, key, 100);
    screens.push_back(snapshot());
  }
  End(t);
  return screens;
}

void CompareScreens(const Options& o) {
  std::printf("\nEvery screen before and after, as libvterm renders it (cells that look different):\n");
  struct Kind {
    const char* name;
    const char* term;
    bool mono;
  };
  for (const Kind& kind : {Kind{"xterm-256color", "xterm-256color", false}, Kind{"xterm", "xterm", false},
                           Kind{"screen-256color", "screen-256color", false}, Kind{"linux", "linux", false},
                           Kind{"monochrome", "xterm-256color", true}}) {
    const auto before = EveryScreen(o.before, kind.term, kind.mono);
    const auto after = EveryScreen(o.lantern, kind.term, kind.mono);
    std::size_t differing = 0, cells = 0;
    std::string where;
    for (std::size_t s = 0; s < std::min(before.size(), after.size()); ++s) {
      for (std::size_t i = 0; i < after[s].size(); ++i) {
        ++cells;
        if (e2e::LookSame(after[s][i], before[s][i])) continue;
        if (differing++ < 3) {
          where += " [screen " + std::to_string(s) + " row " + std::to_string(i / kCols + 1) + " col " +
                   std::to_string(i % kCols + 1) + ": '" + before[s][i].text + "' -> '" + after[s][i].text + "']";
        }
      }
    }
    std::printf("  %-16s %zu screens, %zu cells, %zu differ%s\n", kind.name, after.size(), cells, differing,
                where.c_str());
  }
}

// --- idle ---

struct Idle {
  double wakeupsPerSecond = 0, cpuPercent = 0;
  long long wakeups = 0;
};

struct IdleSubject {
  std::string name;
  std::unique_ptr<PtyTerminal> t;
  Activity start;
  Idle idle;
};

// The program brought to a place where it waits for the user.
std::unique_ptr<PtyTerminal> Waiting(const std::string& binary, const std::vector<std::string>& keys, const char* text) {
  auto t = std::make_unique<PtyTerminal>(Program(binary));
  Expect(t->WaitForText(kTitleText), binary + " showed no title");
  for (const std::string& key : keys) Press(*t, key, 100);
  Expect(t->WaitForText(text), binary + " did not show \"" + text + "\"");
  Settle(*t, 200);
  return t;
}

Launch Dialog() {
  Launch launch;
  launch.args = {"/usr/bin/dialog", "--menu", "Choose a topic", "22", "60", "14"};
  launch.wholeUpdates = false;
  for (const char* item : {"General", "Version", "Vendors", "No load", "Marketing", "Advantages", "Commissions",
                           "What-if?", "Technology", "Hardware", "Prices", "Real estate", "Sales", "Quit"}) {
    launch.args.push_back(std::string(1, item[0]) + std::to_string(launch.args.size()));
    launch.args.push_back(item);
  }
  return launch;
}

std::vector<IdleSubject> MeasureIdle(const Options& o) {
  std::vector<IdleSubject> subjects;
  std::vector<std::pair<std::string, std::string>> builds = {{"", o.lantern}};
  if (!o.before.empty()) builds.push_back({" (before)", o.before});
  for (const auto& [suffix, path] : builds) {
    subjects.push_back({"at the menu" + suffix, Waiting(path, {" "}, kMenuText), {}, {}});
    subjects.push_back({"in the form" + suffix, Waiting(path, {" ", "w"}, kFormText), {}, {}});
    subjects.push_back({"on a help page" + suffix, Waiting(path, {" ", "g", kF1}, kHelpText), {}, {}});
  }
  auto dialog = std::make_unique<PtyTerminal>(Dialog());
  dialog->WaitForText("Choose a topic");
  Settle(*dialog, 300);
  subjects.push_back({"dialog --menu", std::move(dialog), {}, {}});

  for (IdleSubject& s : subjects) s.start = ActivityOf(s.t->pid());
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(o.idleSeconds)) {
    for (IdleSubject& s : subjects) s.t->Pump(50);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (IdleSubject& s : subjects) {
    const Activity end = ActivityOf(s.t->pid());
    s.idle.wakeups = end.wakeups - s.start.wakeups;
    s.idle.wakeupsPerSecond = static_cast<double>(s.idle.wakeups) / elapsed;
    s.idle.cpuPercent = static_cast<double>(end.cpuNs - s.start.cpuNs) / (elapsed * 1e9) * 100.0;
  }
  for (IdleSubject& s : subjects) End(*s.t);
  return subjects;
}

// --- latency ---

// Key to the last byte of its update, in ms.
double KeyToUpdate(PtyTerminal& t, const std::string& key) {
  const std::size_t start = t.BytesReceived();
  const auto sent = Clock::now();
  t.Send(key);
  Expect(t.WaitFor([&] { return t.BytesReceived() > start; }, 2000), "a key was not answered");
  Settle(t, 25);
  return Ms(t.LastOutput() - sent);
}

struct Latency {
  std::vector<double> lantern, before, dialog;
};

// Down through all 14 topics, one key to each program in turn. dialog's menu does not wrap
// round, so its 14th step, from the last item to the first, is Home.
Latency MeasureLatency(const Options& o) {
  auto lantern = [](const std::string& path) {
    Launch launch = Program(path);
    launch.emulate = false;
    auto t = std::make_unique<PtyTerminal>(launch);
    Expect(t->WaitFor([&] { return t->Received().find(kTitleMark) != std::string::npos; }, 5000), path + " showed no title");
    Settle(*t, 100);
    Press(*t, " ", 100);
    return t;
  };
  auto after = lantern(o.lantern);
  std::unique_ptr<PtyTerminal> before = o.before.empty() ? nullptr : lantern(o.before);
  Launch d = Dialog();
  d.emulate = false;
  PtyTerminal dialog(d);
  Expect(dialog.WaitFor([&] { return dialog.Received().find("Choose a topic") != std::string::npos; }, 5000),
         "dialog did not start");
  Settle(dialog, 200);
  Latency l;
  for (int round = 0; round < o.rounds; ++round) {
    for (int step = 1; step <= 14; ++step) {
      l.lantern.push_back(KeyToUpdate(*after, kDown));
      if (before) l.before.push_back(KeyToUpdate(*before, kDown));
      l.dialog.push_back(KeyToUpdate(dialog, step < 14 ? kDown : kHome));
    }
  }
  End(*after);
  if (before) End(*before);
  End(dialog);
  return l;
}

// --- instructions for one digit ---

struct Digit {
  bool measured = false;
  std::string why;  // when not measured
  double keyInstructions = 0, idlePerSecond = 0, net = 0;
};

bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The instruction count of the newest dump callgrind wrote for `prefix`.
long long LastDump(const std::string& prefix) {
  long long best = -1, ir = -1;
  const std::string dir = prefix.substr(0, prefix.rfind('/'));
  const std::string base = prefix.substr(prefix.rfind('/') + 1);
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, base.size() + 1, base + ".") != 0) continue;
      const long long n = std::atoll(name.c_str() + base.size() + 1);
      if (n <= best) continue;
      std::ifstream in(dir + "/" + name);
      for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 8, "summary:") == 0) {
          best = n;
          ir = std::atoll(line.c_str() + 8);
        }
      }
    }
    closedir(d);
  }
  return ir;
}

// One key measured where the program waits: in the calculator's form (a digit, taken back
// with Backspace each time) or at the menu (Down, and Up back).
struct KeyCase {
  const char* lead;  // the key from the menu to where the key is typed; null: the menu
  const char* ready;
  const char* key;
  const char* back;
};
const KeyCase kDigitKey = {"w", kFormText, "5", "\x7f"};
const KeyCase kDownKey = {nullptr, kMenuText, kDown, "\x1bOA"};

Digit MeasureDigit(const Options& o, const KeyCase& c = kDigitKey) {
  Digit digit;
  const std::string control = o.valgrind.substr(0, o.valgrind.rfind('/') + 1) + "callgrind_control";
  if (access(o.valgrind.c_str(), X_OK) != 0 || access(control.c_str(), X_OK) != 0) {
    digit.why = "valgrind and callgrind_control are not installed";
    return digit;
  }
  const std::string dir = "/tmp/lantern-bench-callgrind-" + std::to_string(getpid());
  Run({"/bin/mkdir", "-p", dir});
  const std::string prefix = dir + "/cg";
  Launch launch;
  launch.args = {o.valgrind, "--tool=callgrind", "--callgrind-out-file=" + prefix, o.lantern};
  PtyTerminal t(launch);
  const int slow = 60000;  // the program runs some 50 times slower under valgrind
  if (!t.WaitForText(kTitleText, slow)) {
    digit.why = "the program did not start under valgrind";
    return digit;
  }
  Settle(t, 500);
  Press(t, " ", 500, slow);
  t.WaitForText(kMenuText, slow);
  if (c.lead != nullptr) Press(t, c.lead, 500, slow);
  if (!t.WaitForText(c.ready, slow)) {
    digit.why = std::string("\"") + c.ready + "\" did not come up under valgrind";
    return digit;
  }
  Settle(t, 500);
  const std::string pid = std::to_string(t.pid());
  std::vector<double> keys, idles;
  for (int i = 0; i < 5; ++i) {
    // The same span idle, for the clock ticks that fall into it.
    Run({control, "-z", pid});
    auto start = Clock::now();
    t.Pump(1000);
    Run({control, "-d", pid});
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long idle = LastDump(prefix);
    Run({control, "-z", pid});
    start = Clock::now();
    const std::size_t before = t.BytesReceived();
    Press(t, c.key, 300, slow);
    Expect(t.BytesReceived() > before, "the digit changed nothing on the screen");
    Run({control, "-d", pid});
    const double keySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long key = LastDump(prefix);
    if (idle < 0 || key < 0) {
      digit.why = "callgrind wrote no dump";
      break;
    }
    idles.push_back(static_cast<double>(idle) / idleSeconds);
    keys.push_back(static_cast<double>(key) - static_cast<double>(idle) / idleSeconds * keySeconds);
    digit.keyInstructions = std::max(digit.keyInstructions, static_cast<double>(key));
    Press(t, c.back, 300, slow);  // the key taken back, so each key meets the same screen
  }
  t.Signal(SIGKILL);
  t.WaitExit(5000);
  Run({"/bin/rm", "-rf", dir});
  if (keys.empty()) return digit;
  digit.measured = true;
  digit.net = Percentile(keys, 0.5);
  digit.idlePerSecond = Percentile(idles, 0.5);
  return digit;
}

// --- start-up and memory ---

struct Start {
  std::vector<double> ms;
  std::vector<double> kb;
};

// Exec to the last byte of the title, and the peak resident set there.
void StartUp(const std::string& binary, Start& s) {
  Launch launch = Program(binary);
  launch.emulate = false;
  const auto start = Clock::now();
  PtyTerminal t(launch);
  Expect(t.WaitFor([&] { return t.Received().find(kTitleMark) != std::string::npos; }, 5000), binary + " showed no title");
  Settle(t, 100);
  s.ms.push_back(Ms(t.LastOutput() - start));
  s.kb.push_back(static_cast<double>(StatusValue("/proc/" + std::to_string(t.pid()) + "/status", "VmHWM")));
  t.Signal(SIGTERM);
  if (!t.WaitExit(1000)) {
    t.Signal(SIGKILL);
    t.WaitExit(1000);
  }
}

// The cells of two programs' titles that look different, colours compared as given.
std::size_t TitleDifference(const std::string& a, const std::string& b) {
  auto title = [](const std::string& binary) {
    Watched w;
    w.t = std::make_unique<PtyTerminal>(Program(binary));
    w.t->WaitForText(kTitleText);
    Settle(*w.t, 100);
    bench::Screen s = w.Now();
    w.t->Signal(SIGTERM);
    w.t->WaitExit(2000);
    return s;
  };
  const bench::Screen x = title(a), y = title(b);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < x.cells.size(); ++i) differ += bench::LookSame(x.cells[i], y.cells[i]) ? 0 : 1;
  return differ;
}

// --- the table ---

struct Row {
  std::string figure, now, yardstick, ratio, goal;
};

void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n| figure | now | yardstick | ratio | goal |\n|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.now.c_str(), r.yardstick.c_str(), r.ratio.c_str(),
                r.goal.c_str());
  }
}

std::string Ratio(double a, double b) { return b > 0 ? Fixed(a / b, 3) + "x" : "-"; }

int Bench(const Options& o) {
  const bool before = !o.before.empty();
  std::vector<Row> wireRows, idleRows, latencyRows, digitRows, startRows;

  // Start-ups first, while this process is small: each start forks it, and the copy of a
  // large process would count in the time.
  if (o.Part("start")) {
    std::printf("Exec to the complete title and peak RSS there, %d starts of each in turn (median, p25-p75):\n", o.runs);
    Start now, old, bare, warm;
    for (int i = 0; i < 3; ++i) {  // untimed, so that the files are in the page cache for all
      StartUp(o.lantern, warm);
      if (before) StartUp(o.before, warm);
      StartUp(o.bare, warm);
    }
    for (int i = 0; i < o.runs; ++i) {
      StartUp(o.lantern, now);
      if (before) StartUp(o.before, old);
      StartUp(o.bare, bare);
    }
    auto line = [&](const char* name, const Start& s) {
      std::printf("  %-22s %.3f ms (%.3f-%.3f), %.0f kB (%.2fx, %.2fx)\n", name, Percentile(s.ms, 0.5), Percentile(s.ms, 0.25),
                  Percentile(s.ms, 0.75), Percentile(s.kb, 0.5), Percentile(s.ms, 0.5) / Percentile(bare.ms, 0.5),
                  Percentile(s.kb, 0.5) / Percentile(bare.kb, 0.5));
    };
    line("minimal ncursesw", bare);
    if (before) line("before", old);
    line("now", now);
    std::printf("  the two titles: %zu of %d cells look different\n", TitleDifference(o.lantern, o.bare), kRows * kCols);
    auto range = [](const Start& s) {
      return Fixed(Percentile(s.ms, 0.25), 2) + "-" + Fixed(Percentile(s.ms, 0.75), 2) + " ms";
    };
    startRows.push_back({"exec to the complete title", range(now), "a minimal ncursesw program painting the same title " + range(bare),
                     Ratio(Percentile(now.ms, 0.5), Percentile(bare.ms, 0.5)), "<= 1.1x"});
    startRows.push_back({"peak RSS at the title", Thousands(static_cast<long long>(Percentile(now.kb, 0.5))) + " kB",
                     "the same minimal program " + Thousands(static_cast<long long>(Percentile(bare.kb, 0.5))) + " kB",
                     Ratio(Percentile(now.kb, 0.5), Percentile(bare.kb, 0.5)), "<= 1.2x"});
  }
  if (o.Part("latency")) {
    const Latency l = MeasureLatency(o);
    std::printf("\nKey to the last byte of its update, Down through all 14 topics, %d rounds, one key to each in turn:\n",
                o.rounds);
    auto line = [&](const char* name, const std::vector<double>& v) {
      std::printf("  %-14s p50 %.3f ms  p95 %.3f ms  (p50 %.2fx dialog's)\n", name, Percentile(v, 0.5),
                  Percentile(v, 0.95), Percentile(v, 0.5) / Percentile(l.dialog, 0.5));
    };
    line("dialog --menu", l.dialog);
    if (before) line("before", l.before);
    line("now", l.lantern);
    latencyRows.push_back({"Down at the menu, p50 (p95), walk of all 14 topics",
                     Fixed(Percentile(l.lantern, 0.5), 3) + " ms (" + Fixed(Percentile(l.lantern, 0.95), 3) + ")",
                     "dialog --menu " + Fixed(Percentile(l.dialog, 0.5), 3) + " ms (" + Fixed(Percentile(l.dialog, 0.95), 3) + ")",
                     Ratio(Percentile(l.lantern, 0.5), Percentile(l.dialog, 0.5)) + " (" +
                         Ratio(Percentile(l.lantern, 0.95), Percentile(l.dialog, 0.95)) + ")",
                     "<= 0.9x"});
  }

  if (o.Part("digit")) {
    const Digit d = MeasureDigit(o);
    std::printf("\nOne digit typed in the calculator's first field, instructions (callgrind, median of 5):\n");
    if (d.measured) {
      std::printf("  %s instructions for the key, after the %s a second the program runs idle\n",
                  Thousands(static_cast<long long>(d.net)).c_str(), Thousands(static_cast<long long>(d.idlePerSecond)).c_str());
      digitRows.push_back({"one digit typed in the calculator", Thousands(static_cast<long long>(d.net / 1000)) + " k instructions (callgrind)",
                       "-", "-", "<= 20 k"});
    } else {
      std::printf("  not measured: %s\n", d.why.c_str());
      digitRows.push_back({"one digit typed in the calculator", "not measured: " + d.why, "-", "-", "<= 20 k"});
    }
    // Not a row of the table: what one Down at the menu costs the program itself.
    const Digit down = MeasureDigit(o, kDownKey);
    if (down.measured) {
      std::printf("  Down at the menu (General to Version): %s instructions\n", Thousands(static_cast<long long>(down.net)).c_str());
    }
  }

  if (o.Part("idle")) {
    std::printf("\nIdle, all at once over %d s; wake-ups are voluntary context switches of every thread:\n",
                o.idleSeconds);
    const std::vector<IdleSubject> subjects = MeasureIdle(o);
    const Idle& dialog = subjects.back().idle;
    for (const IdleSubject& s : subjects) {
      std::printf("  %-26s %6lld wake-ups  %7.2f /s  %6.3f %% of a core\n", s.name.c_str(), s.idle.wakeups,
                  s.idle.wakeupsPerSecond, s.idle.cpuPercent);
      if (s.name == "dialog --menu" || s.name.find("(before)") != std::string::npos) continue;
      idleRows.push_back({"idle " + s.name + " (" + std::to_string(o.idleSeconds) + " s)",
                       Fixed(s.idle.wakeupsPerSecond, 1) + " wake-ups/s, " + Fixed(s.idle.cpuPercent, 3) + " % of a core",
                       "dialog: " + Fixed(dialog.wakeupsPerSecond, 1) + " wake-ups/s", "-",
                       "0 wake-ups in 60 s"});
    }
  }
  if (o.Part("wire")) {
    std::printf("\nBytes on the wire (80 x 25, LC_ALL=C.UTF-8; exact), against the byte floor of the same frames:\n");
    std::printf("  %-16s %-7s %16s %26s %22s\n", "TERM", "build", "title (floor)", "walk of 14 Downs (floor)",
                "worst Down (floor)");
    for (const char* term : kTerms) {
      std::vector<std::pair<const char*, std::string>> builds = {{"now", o.lantern}};
      if (before) builds.insert(builds.begin(), {"before", o.before});
      for (const auto& [name, path] : builds) {
        const Wire w = MeasureWire(o, path, term);
        char writes[64] = "";
        if (!o.writeLog.empty()) std::snprintf(writes, sizeof writes, ", %zu writes", w.walkWrites);
        std::printf("  %-16s %-7s %6zu (%6zu) %8zu (%6zu) %.3fx %7zu (%5zu)%s\n", term, name, w.title, w.titleFloor,
                    w.walk, w.walkFloor, static_cast<double>(w.walk) / static_cast<double>(w.walkFloor), w.worstFrame,
                    w.worstFrameFloor, writes);
        if (std::string(name) == "now") {
          wireRows.push_back({std::string("walk of 14 Downs, ") + term + ", default palette", Thousands(static_cast<long long>(w.walk)) + " B",
                           "floor " + Thousands(static_cast<long long>(w.walkFloor)) + " B",
                           Ratio(static_cast<double>(w.walk), static_cast<double>(w.walkFloor)), "<= 1.005x"});
        }
      }
    }
  }
  if (before && o.Part("screens")) CompareScreens(o);

  // Every row of the table, those of the parts left out of this run marked so.
  const auto skipped = [&](const char* part) { return "not measured (--only " + o.only + ", not " + part + ")"; };
  if (!o.Part("wire")) {
    for (const char* term : kTerms) {
      wireRows.push_back({std::string("walk of 14 Downs, ") + term + ", default palette", skipped("wire"), "exact floor", "-", "<= 1.005x"});
    }
  }
  if (!o.Part("idle")) {
    for (const char* where : {"at the menu", "in the form", "on a help page"}) {
      idleRows.push_back({std::string("idle ") + where, skipped("idle"), "dialog: 0", "-", "0 wake-ups in 60 s"});
    }
  }
  if (!o.Part("latency")) {
    latencyRows.push_back({"Down at the menu, p50 (p95), walk of all 14 topics", skipped("latency"), "dialog --menu", "-", "<= 0.9x"});
  }
  if (!o.Part("digit")) digitRows.push_back({"one digit typed in the calculator", skipped("digit"), "-", "-", "<= 20 k"});
  if (!o.Part("start")) {
    startRows.push_back({"exec to the complete title", skipped("start"), "a minimal ncursesw program", "-", "<= 1.1x"});
    startRows.push_back({"peak RSS at the title", skipped("start"), "the same minimal program", "-", "<= 1.2x"});
  }
  std::vector<Row> table = wireRows;
  table.insert(table.end(), idleRows.begin(), idleRows.end());
  table.push_back({"100 idle --serve sessions", "see scripts/serve-figures.sh", "0 possible", "-", "0 from the programs"});
  table.insert(table.end(), latencyRows.begin(), latencyRows.end());
  table.insert(table.end(), digitRows.begin(), digitRows.end());
  table.insert(table.end(), startRows.begin(), startRows.end());
  table.push_back({"key to frame through --serve", "see scripts/serve-figures.sh", "the same program on a local pty", "-",
                   "<= local + 0.3 ms"});
  PrintTable(table);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--lantern") o.lantern = value;
    else if (name == "--before") o.before = value;
    else if (name == "--bare") o.bare = value;
    else if (name == "--write-log") o.writeLog = value;
    else if (name == "--valgrind") o.valgrind = value;
    else if (name == "--runs") o.runs = std::atoi(value.c_str());
    else if (name == "--rounds") o.rounds = std::atoi(value.c_str());
    else if (name == "--idle-seconds") o.idleSeconds = std::atoi(value.c_str());
    else if (name == "--only") o.only = value;
    else if (name == "--witness") o.witness = value;
  }
  if (o.lantern.empty() || o.bare.empty()) {
    std::fprintf(stderr,
                 "usage: %s --lantern PROGRAM --bare BARE_TITLE [--write-log LIBRARY] [--before PROGRAM]\n"
                 "       [--runs N] [--rounds N] [--idle-seconds N] [--valgrind PATH]\n"
                 "       [--only wire|screens|idle|latency|digit|start] [--witness FILE]\n",
                 argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return Bench(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
