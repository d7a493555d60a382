// The terminal host measured on a pseudo-terminal, side by side with its yardsticks in one run:
// bytes on the wire and writes per frame (exact), idle wakeups and processor time, key-to-
// update latency against dialog's menu, start-up and peak memory against a bare ncursesw
// program that paints the same title. With --before, an earlier build of the program is
// measured beside this one and every screen of the two is compared cell by cell as the
// terminal shows it. It prints figures and ratios; it passes or fails nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"
#include "tests/e2e/wire_minimum.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Launch;
using e2e::PtyTerminal;

constexpr const char* kDown = "\x1bOB";
constexpr const char* kUp = "\x1bOA";
constexpr const char* kF1 = "\x1bOP";
const char* const kTerms[] = {"xterm-256color", "xterm", "screen-256color", "linux"};

struct Options {
  std::string lantern, before, bare, writeLog;
  std::string only;  // one part: wire, screens, idle, latency or start
  int runs = 30;
  bool Part(const char* name) const { return only.empty() || only == name; }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Settle(PtyTerminal& t, int ms) {
  for (std::size_t seen = static_cast<std::size_t>(-1); seen != t.BytesReceived();) {
    seen = t.BytesReceived();
    t.Pump(ms);
  }
}

// Sends the bytes and waits for the update they cause to end.
void Press(PtyTerminal& t, const std::string& bytes, int quietMs = 40) {
  const std::size_t start = t.BytesReceived();
  t.Send(bytes);
  t.WaitFor([&] { return t.BytesReceived() > start; }, 2000);
  Settle(t, quietMs);
}

Launch Program(const std::string& path, const std::string& term = "xterm-256color") {
  Launch launch;
  launch.args = {path};
  launch.term = term;
  launch.wholeUpdates = false;  // timings take the first sight of a change
  return launch;
}

std::size_t Lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::map<std::string, long long> ProcStatus(pid_t pid) {
  std::map<std::string, long long> values;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    values[line.substr(0, colon)] = std::atoll(line.c_str() + colon + 1);
  }
  return values;
}

long long CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

void End(PtyTerminal& t, const std::string& key) {
  t.Send(key);
  if (!t.WaitExit(2000)) t.Signal(SIGKILL);
}

// --- bytes ---

struct Wire {
  std::size_t title = 0, titleLeast = 0;
  std::size_t down = 0, downLeast = 0;
  std::size_t walk = 0, walkLeast = 0, walkWrites = 0;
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
  PtyTerminal t(launch);
  const std::vector<e2e::Cell> empty = e2e::Snapshot(t);
  t.WaitForText("Quillstream approval");
  Settle(t, 100);
  const e2e::WireTraits traits = e2e::TraitsOf(term);
  w.title = t.BytesReceived();
  w.titleLeast = e2e::MinimumBytes(empty, e2e::Snapshot(t), 25, 80, traits);
  Press(t, " ", 100);
  for (int step = 1; step <= 14; ++step) {
    const std::vector<e2e::Cell> before = e2e::Snapshot(t);
    const std::size_t start = t.BytesReceived();
    const std::size_t lines = Lines(log);
    Press(t, kDown, 60);
    const std::size_t bytes = t.BytesReceived() - start;
    const std::size_t least = e2e::MinimumBytes(before, e2e::Snapshot(t), 25, 80, traits);
    if (step == 1) {
      w.down = bytes;
      w.downLeast = least;
    }
    w.walk += bytes;
    w.walkLeast += least;
    w.walkWrites += Lines(log) - lines;
  }
  End(t, "\x1b");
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
  t.WaitForText("Quillstream approval");
  Settle(t, 100);
  std::vector<std::vector<e2e::Cell>> screens = {e2e::Snapshot(t)};
  for (const std::string& key : ScreenKeys()) {
    Press(t, key, 100);
    screens.push_back(e2e::Snapshot(t));
  }
  End(t, "\x1b");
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
          where += " [screen " + std::to_string(s) + " row " + std::to_string(i / 80 + 1) + " col " +
                   std::to_string(i % 80 + 1) + ": '" + before[s][i].text + "' -> '" + after[s][i].text + "']";
        }
      }
    }
    std::printf("  %-16s %zu screens, %zu cells, %zu differ%s\n", kind.name, after.size(), cells, differing,
                where.c_str());
  }
}

// --- idle, latency, start-up, memory ---

struct Idle {
  double wakeups = 0, cpuPercent = 0;
};

Idle MeasureIdle(PtyTerminal& t, int seconds) {
  Settle(t, 200);
  const auto first = ProcStatus(t.pid());
  const long long cpu = CpuNs(t.pid());
  const auto start = Clock::now();
  t.Pump(seconds * 1000);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const auto last = ProcStatus(t.pid());
  Idle idle;
  const long long switches = (last.at("voluntary_ctxt_switches") - first.at("voluntary_ctxt_switches")) +
                             (last.at("nonvoluntary_ctxt_switches") - first.at("nonvoluntary_ctxt_switches"));
  idle.wakeups = static_cast<double>(switches) / elapsed;
  idle.cpuPercent = static_cast<double>(CpuNs(t.pid()) - cpu) / (elapsed * 1e9) * 100.0;
  return idle;
}

// Key to the last byte of its update, alternately Down and Up.
void Latencies(PtyTerminal& t, int keys, std::vector<double>& out) {
  for (int i = 0; i < keys; ++i) {
    const std::size_t start = t.BytesReceived();
    const auto sent = Clock::now();
    t.Send(i % 2 == 0 ? kDown : kUp);
    t.WaitFor([&] { return t.BytesReceived() > start; }, 2000);
    Settle(t, 25);
    out.push_back(Ms(t.LastOutput() - sent));
  }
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
  launch.emulate = false;
  return launch;
}

// Exec to the last byte of the title frame.
double StartUp(const std::string& binary, long long& peakKb) {
  Launch launch = Program(binary);
  launch.emulate = false;
  const auto start = Clock::now();
  PtyTerminal t(launch);
  t.WaitFor([&] { return t.Received().find("QK170491MV") != std::string::npos; }, 5000);
  Settle(t, 100);
  const double ms = Ms(t.LastOutput() - start);
  peakKb = ProcStatus(t.pid())["VmHWM"];
  t.Signal(SIGTERM);
  if (!t.WaitExit(1000)) t.Signal(SIGKILL);
  return ms;
}

int Run(const Options& o) {
  const bool before = !o.before.empty();
  if (o.Part("wire")) {
  std::printf("Bytes on the wire (80 x 25, LC_ALL=C.UTF-8; exact). least: what the visible change needs.\n");
  std::printf("  %-16s %-8s %14s %18s %28s\n", "TERM", "build", "title (least)", "one Down (least)",
              "walk of 14 Downs (least)");
  for (const char* term : kTerms) {
    std::vector<std::pair<const char*, std::string>> builds = {{"after", o.lantern}};
    if (before) builds.insert(builds.begin(), {"before", o.before});
    for (const auto& [name, path] : builds) {
      const Wire w = MeasureWire(o, path, term);
      char writes[64] = "";
      if (!o.writeLog.empty()) std::snprintf(writes, sizeof writes, ", %zu writes", w.walkWrites);
      std::printf("  %-16s %-8s %6zu (%5zu) %9zu (%5zu) %8zu (%6zu) ratio %.2f%s\n", term, name, w.title, w.titleLeast,
                  w.down, w.downLeast, w.walk, w.walkLeast,
                  static_cast<double>(w.walk) / static_cast<double>(w.walkLeast), writes);
    }
  }
  }
  if (before && o.Part("screens")) CompareScreens(o);

  if (o.Part("idle")) {
    std::printf("\nIdle on the main screen, 5 s each:\n");
    auto idleOf = [](const std::string& path, const char* name) {
      PtyTerminal t(Program(path));
      t.WaitForText("Quillstream approval");
      Press(t, " ", 100);
      const Idle idle = MeasureIdle(t, 5);
      std::printf("  %-8s %6.1f wakeups/s  %6.3f %% of a core\n", name, idle.wakeups, idle.cpuPercent);
      End(t, "\x1b");
    };
    if (before) idleOf(o.before, "before");
    idleOf(o.lantern, "after");
    Launch launch = Dialog();
    launch.emulate = true;
    PtyTerminal t(launch);
    Settle(t, 300);
    const Idle idle = MeasureIdle(t, 5);
    std::printf("  %-8s %6.1f wakeups/s  %6.3f %% of a core\n", "dialog", idle.wakeups, idle.cpuPercent);
    End(t, "\x1b");
  }

  if (o.Part("latency")) {
    std::printf("\nKey to the last byte of its update (Down and Up in turn), median of %d rounds of 50 keys:\n", 4);
    std::vector<double> after, old, dialog;
    for (int round = 0; round < 4; ++round) {
      auto lantern = [](const std::string& path, std::vector<double>& out) {
        Launch launch = Program(path);
        launch.emulate = false;
        PtyTerminal t(launch);
        t.WaitFor([&] { return t.Received().find("QK170491MV") != std::string::npos; }, 5000);
        Press(t, " ", 100);
        Latencies(t, 50, out);
        End(t, "\x1b");
      };
      lantern(o.lantern, after);
      if (before) lantern(o.before, old);
      PtyTerminal t(Dialog());
      Settle(t, 200);
      Latencies(t, 50, dialog);
      End(t, "\x1b");
    }
    std::printf("  dialog --menu %.3f ms\n", Median(dialog));
    if (before) std::printf("  before        %.3f ms (%.2fx dialog's)\n", Median(old), Median(old) / Median(dialog));
    std::printf("  after         %.3f ms (%.2fx dialog's; goal: at most 1)\n", Median(after),
                Median(after) / Median(dialog));
  }

  if (o.Part("start")) {
    std::printf("\nExec to the complete title frame and peak RSS, median of %d starts each, in turn:\n", o.runs);
    std::vector<double> after, old, bare;
    long long afterKb = 0, oldKb = 0, bareKb = 0;
    for (int i = 0; i < o.runs; ++i) {
      after.push_back(StartUp(o.lantern, afterKb));
      if (before) old.push_back(StartUp(o.before, oldKb));
      bare.push_back(StartUp(o.bare, bareKb));
    }
    std::printf("  bare ncursesw %.3f ms, %lld kB\n", Median(bare), bareKb);
    if (before) {
      std::printf("  before        %.3f ms (%.2fx), %lld kB (%.2fx)\n", Median(old), Median(old) / Median(bare), oldKb,
                  static_cast<double>(oldKb) / static_cast<double>(bareKb));
    }
    std::printf("  after         %.3f ms (%.2fx; goal: at most 1.1), %lld kB (%.2fx; goal: at most 1.2)\n",
                Median(after), Median(after) / Median(bare), afterKb,
                static_cast<double>(afterKb) / static_cast<double>(bareKb));
  }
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
    else if (name == "--runs") o.runs = std::atoi(value.c_str());
    else if (name == "--only") o.only = value;
  }
  if (o.lantern.empty() || o.bare.empty()) {
    std::fprintf(stderr,
                 "usage: %s --lantern PROGRAM --bare BARE_TITLE [--write-log LIBRARY] [--before PROGRAM] [--runs N]\n"
                 "       [--only wire|screens|idle|latency|start]\n",
                 argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return Run(o);
}
