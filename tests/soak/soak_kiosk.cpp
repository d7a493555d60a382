// soak_kiosk HOURS [SEED]: the presentation at a booth for HOURS simulated hours, headless on
// the virtual clock: the tour walking by itself, random visitors now and then (browsing,
// running the calculator, pressing whatever comes to hand, clicking, staying through the
// countdown or walking away from it), the idle resets between them, and at the end the
// operator's keys. Checked as it runs: the screen is always one the tour or a visitor can
// reach; after every start the PC's heap holds what it held after the first; the process's
// memory grows by no more than 1 MB from the first hour to the end; the window stack is empty
// whenever the notice is not up. Prints the figures; exit status 1 when a check failed.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/kiosk.h"
#include "app/tour_script.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "pc/keys.h"
#include "pc/tour.h"
#include "screen/screen_state.h"
#include "tests/support/boot.h"
#include "tests/support/leak_check.h"

namespace {

constexpr uint64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
constexpr const char* kExitKeys = "2468";
constexpr std::size_t kMegabyte = 1024 * 1024;

using pc::headless::HeadlessHost;

struct Figures {
  uint64_t visitors = 0, keys = 0, clicks = 0, checks = 0, unknown = 0, visits = 0;
  uint64_t calculatorRuns = 0;  // results (or the range box) shown to a visitor or the tour
  uint64_t heapMismatches = 0, stackLeft = 0;
};

// A visitor at the keyboard: what they do, as the script the headless host plays.
class Visitors {
 public:
  Visitors(HeadlessHost& host, uint64_t seed) : host_(host), random_(seed) {}

  // The next visitor, after a while: from twenty seconds to about eight minutes, in which the
  // tour walks, or the countdown runs out after the visitor before. Planned as the one before
  // leaves, so the script stays short however long the run.
  void Next(Figures& f) {
    Pause(20 * kSecond + Uniform(0, 8 * kMinute));
    ++f.visitors;
    Visit(f);
  }

 private:
  uint64_t Uniform(uint64_t low, uint64_t high) { return std::uniform_int_distribution<uint64_t>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(1, 100) <= static_cast<uint64_t>(percent); }
  template <class T>
  const T& Pick(const std::vector<T>& from) { return from[Uniform(0, from.size() - 1)]; }

  void Pause(uint64_t ms) { host_.Pause(static_cast<int>(ms)); }
  // A person's pace between two keys.
  uint64_t Gap() {
    const uint64_t ms = Chance(80) ? Uniform(150, 1500) : Uniform(1500, 12 * kSecond);
    Pause(ms);
    return ms;
  }
  void Key(const std::string& name, Figures& f) {
    if (!host_.KeyByName(name)) host_.Text(name);
    ++f.keys;
  }

  // One visitor's stay; returns its length.
  uint64_t Visit(Figures& f) {
    static const std::vector<std::string> moves = {"Down", "Down", "Up", "Space", "Tab", "Shift-Tab", "F1", "F2",
                                                   "Enter", "G", "V", "L", "N", "M", "A", "C", "T", "H", "P",
                                                   "R", "S", "g", "m", "r"};
    static const std::vector<std::string> rough = [] {
      std::vector<std::string> keys = {"Esc", "Q", "q", "Enter", "Left", "Right", "Home", "End", "PgUp", "PgDn",
                                       "Ins", "Del", "Backspace", "W", "1", "7", "0", "-", "x", "Ctrl-2"};
      for (char c = 'A'; c <= 'Z'; ++c) {
        keys.push_back(std::string("Alt-") + c);
        keys.push_back(std::string("Ctrl-") + c);
      }
      for (int n = 1; n <= 12; ++n) keys.push_back("F" + std::to_string(n));
      for (const char* mod : {"Shift-", "Ctrl-", "Alt-"}) keys.push_back(mod + std::string("F4"));
      return keys;
    }();
    uint64_t spent = 0;
    const int kind = static_cast<int>(Uniform(1, 100));
    if (kind <= 45) {  // browses the topics
      for (uint64_t n = Uniform(3, 40); n > 0; --n) {
        Key(Pick(moves), f);
        spent += Gap();
      }
    } else if (kind <= 70) {  // runs the calculator, most of the way through or all of it
      Key("W", f);
      spent += Gap();
      const uint64_t values = Uniform(1, 6);
      for (uint64_t v = 0; v < values; ++v) {
        const uint64_t value = Chance(70) ? Uniform(0, 9) : Uniform(0, 999);
        for (char c : std::to_string(value)) Key(std::string(1, c), f);
        if (value < 100) Key("Enter", f);
        spent += Gap();
      }
      if (values < 6) Key(Chance(50) ? "PgDn" : "Esc", f);
      spent += Gap();
      for (uint64_t n = Uniform(0, 3); n > 0; --n) {  // past the results and the narrative
        Key("Enter", f);
        spent += Gap();
      }
    } else if (kind <= 88) {  // presses whatever comes to hand, and the mouse
      for (uint64_t n = Uniform(3, 60); n > 0; --n) {
        if (Chance(12)) {
          host_.MouseClick(static_cast<int>(Uniform(1, 80)), static_cast<int>(Uniform(1, 25)));
          ++f.clicks;
        } else if (Chance(5)) {
          host_.MouseWheel(Chance(50) ? 1 : -2);
          ++f.clicks;
        } else {
          Key(Pick(rough), f);
        }
        spent += Gap();
      }
    } else {  // stays through the countdown, or walks away from it halfway
      for (uint64_t n = Uniform(1, 5); n > 0; --n) {
        Key(Pick(moves), f);
        spent += Gap();
      }
      const uint64_t wait = (app::kDefaultResetAfterSeconds + Uniform(1, app::kCountdownSeconds - 2)) * kSecond;
      Pause(wait);
      spent += wait;
      if (Chance(75)) {
        Key(Chance(50) ? "Esc" : "Down", f);  // only keeps the visitor there
        spent += Gap();
        Key(Pick(moves), f);
      }
    }
    return spent;
  }

  HeadlessHost& host_;
  std::mt19937_64 random_;
};

std::size_t HeapInUse() { return mallinfo2().uordblks; }

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool NoticeShows(const pc::Display& d) {
  const auto at = [&](int row, int col) { return d.cells[((row - 1) * 80 + col - 1) * 2]; };
  if (at(app::kNoticeTop, app::kNoticeLeft) != 0xC9 || at(app::kNoticeBottom, app::kNoticeRight) != 0xBC) return false;
  std::string text;
  for (int col = app::kNoticeLeft + 3; col < app::kNoticeRight; ++col) text += static_cast<char>(at(app::kNoticeTop + 1, col));
  for (int s = 1; s <= app::kCountdownSeconds; ++s) {
    if (text.rfind(app::CountdownText(s), 0) == 0) return true;
  }
  return false;
}

void Dump(const pc::Display& d) {
  for (int row = 0; row < d.rows; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) line += pc::EncodeUtf8(pc::Cp437ToUnicode(d.cells[(row * 80 + col) * 2]));
    std::fprintf(stderr, "%2d |%s|\n", row + 1, line.c_str());
  }
  std::fprintf(stderr, "cursor row %d column %d%s\n", d.cursorRow + 1, d.cursorCol + 1, d.cursorHidden ? " hidden" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOURS [SEED]\n", argv[0]);
    return 2;
  }
  const uint64_t hours = std::strtoull(argv[1], nullptr, 10);
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const auto started = std::chrono::steady_clock::now();

  pc::MachineConfig config;
  config.mouse = true;
  Figures f;
  app::KioskFigures kiosk;
  bool failed = false;
  std::optional<int> exitCode;
  std::size_t heapAfterHour = 0, residentAfterHour = 0, heapAtEnd = 0, residentAtEnd = 0;
  {
    auto rig = testing_support::BootMachine(config);
    rig->machine->recordCalls = false;  // the test host's log of every BIOS call would grow for ever
    HeadlessHost& host = rig->host;
    const pc::TourScript& script = app::PresentationTour();
    host.StartTour(script, pc::Tour::kDefaultSeconds);
    host.tour()->onVisit = [&](const pc::Tour::Visit&, const pc::Display&) { ++f.visits; };
    Visitors visitors(host, seed);
    bool operatorCame = false;
    host.idleLimitMs = 10 * kMinute;
    // The visitors come, and the screens are judged, at the presents: the program is looked at
    // as often as a clock tick while it waits.
    host.wakeEveryMs = 55;

    const uint64_t start = host.Now();
    uint64_t shownSince = 0, starts = 0;
    bool checked = false;
    pc::Display lastDisplay;
    std::size_t blocksAtStart = 0, freeAtStart = 0;
    std::vector<uint8_t> lastScreen;
    bool inResults = false;
    pc::Machine& machine = *rig->machine;
    host.onPresent = [&](const pc::Display& d, uint64_t now) {
      host.tones.clear();  // a day of bells is no memory the program holds
      if (host.ScriptLeft() == 0 && now - start < hours * kHour) {
        visitors.Next(f);
      } else if (host.ScriptLeft() == 0 && !operatorCame) {
        // The operator, at the menu after the last visitor (a countdown would take the first key).
        operatorCame = true;
        host.Pause(static_cast<int>(2 * kMinute));
        host.KeyByName("Enter");
        host.Pause(500);
        host.KeyByName("Enter");
        host.Pause(500);
        host.Text(kExitKeys);
      }
      if (kiosk.starts != starts) {
        // The title of a new start: the PC's heap as after the first.
        starts = kiosk.starts;
        if (starts == 1) {
          blocksAtStart = machine.heap().BlocksInUse();
          freeAtStart = machine.heap().MemAvail();
        } else if (machine.heap().BlocksInUse() != blocksAtStart || machine.heap().MemAvail() != freeAtStart) {
          ++f.heapMismatches;
          std::fprintf(stderr, "start %llu: the heap holds %zu blocks (%zu free), not %zu (%zu)\n",
                       static_cast<unsigned long long>(starts), machine.heap().BlocksInUse(),
                       machine.heap().MemAvail(), blocksAtStart, freeAtStart);
        }
      }
      if (heapAfterHour == 0 && now - start >= kHour) {
        heapAfterHour = HeapInUse();
        residentAfterHour = ResidentBytes();
      }
      // A screen the program waits on: one that stays for half a second. What it shows for
      // no time at all, between two steps of its work, is nobody's to see.
      const std::size_t bytes = static_cast<std::size_t>(d.rows) * 160;
      if (lastScreen.size() != bytes || std::memcmp(lastScreen.data(), d.cells, bytes) != 0 ||
          d.cursorHidden != lastDisplay.cursorHidden || d.cursorRow != lastDisplay.cursorRow) {
        lastScreen.assign(d.cells, d.cells + bytes);
        lastDisplay = d;
        shownSince = now;
        checked = false;
        return;
      }
      if (checked || now - shownSince < 500) return;
      checked = true;
      ++f.checks;
      const bool notice = NoticeShows(d);
      if (!notice && screen::Unit().WindowStack) ++f.stackLeft;
      bool known = notice;
      bool results = false;
      for (const pc::TourStop& stop : script.stops) {
        if (!pc::ShowsStop(stop, d)) continue;
        known = true;
        results = results || stop.name == "calculator-results" || stop.name == "calculator-range";
      }
      if (results && !inResults) ++f.calculatorRuns;
      inResults = results;
      if (!known) {
        if (++f.unknown <= 3) {
          std::fprintf(stderr, "at %.1f s a screen neither the tour nor a visitor reaches:\n",
                       static_cast<double>(now - start) / 1000.0);
          Dump(d);
        }
      }
    };
    try {
      app::RunKiosk(app::KioskSettings{true, kExitKeys, app::kDefaultResetAfterSeconds}, &kiosk);
    } catch (const pc::ProcessExit& e) {
      exitCode = e.code;
    } catch (const pc::headless::ScriptExhausted&) {
    }
    host.onPresent = nullptr;
    heapAtEnd = HeapInUse();
    residentAtEnd = ResidentBytes();
    if (machine.heap().BlocksInUse() != 0) {
      std::fprintf(stderr, "the exit chain left %zu blocks of the PC's heap\n", machine.heap().BlocksInUse());
      failed = true;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto growth = [](std::size_t from, std::size_t to) { return to > from ? to - from : 0; };
  std::printf("%llu simulated hours in %.1f s: %llu visitors, %llu keys, %llu mouse actions, %llu tour stops, "
              "%llu starts, %llu countdowns (%llu stayed), %llu calculations, %llu screens checked\n",
              static_cast<unsigned long long>(hours), seconds, static_cast<unsigned long long>(f.visitors),
              static_cast<unsigned long long>(f.keys), static_cast<unsigned long long>(f.clicks),
              static_cast<unsigned long long>(f.visits), static_cast<unsigned long long>(kiosk.starts),
              static_cast<unsigned long long>(kiosk.notices), static_cast<unsigned long long>(kiosk.stays),
              static_cast<unsigned long long>(f.calculatorRuns), static_cast<unsigned long long>(f.checks));
  std::printf("memory from the first hour to the end: heap in use %+lld bytes, resident %+lld bytes\n",
              static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterHour),
              static_cast<long long>(residentAtEnd) - static_cast<long long>(residentAfterHour));
  if (exitCode != 0) {
    std::fprintf(stderr, "the operator's keys did not end it with 0 (%s)\n",
                 exitCode ? std::to_string(*exitCode).c_str() : "it did not end");
    failed = true;
  }
  if (f.unknown != 0) {
    std::fprintf(stderr, "%llu screens nobody reaches\n", static_cast<unsigned long long>(f.unknown));
    failed = true;
  }
  if (f.heapMismatches != 0 || f.stackLeft != 0) {
    std::fprintf(stderr, "%llu starts with another heap, %llu screens with a window left on the stack\n",
                 static_cast<unsigned long long>(f.heapMismatches), static_cast<unsigned long long>(f.stackLeft));
    failed = true;
  }
  if (hours > 1 && (growth(heapAfterHour, heapAtEnd) > kMegabyte || growth(residentAfterHour, residentAtEnd) > kMegabyte)) {
    std::fprintf(stderr, "the memory grew by more than 1 MB\n");
    failed = true;
  }
  if (kiosk.notices == 0 || kiosk.starts < 2 || f.calculatorRuns == 0) {
    std::fprintf(stderr, "the soak saw no countdown, no start again or no calculation\n");
    failed = true;
  }
  if (testing_support::LeaksFound() != 0) failed = true;
  return failed ? 1 : 0;
}
