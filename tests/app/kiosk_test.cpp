// The presentation at a booth, headless on the virtual clock: every key a visitor can press at
// every stop leaves it running; the operator's keys end it; the countdown's notice, a key or a
// click during it, and the start again at zero with the calculator's inputs cleared; the tour
// starting again from the title after the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/kiosk.h"
#include "app/tour_script.h"
#include "screen/screen_state.h"
#include "pc/headless/headless_host.h"
#include "pc/tour.h"
#include "tests/support/boot.h"

namespace {

using pc::headless::Rig;

constexpr uint64_t kSecond = 1000;

// A copy of what the screen showed at a moment of the run.
struct Snapshot {
  std::vector<uint8_t> cells;
  pc::Display display;
  uint64_t at = 0;

  void Take(const pc::Display& d, uint64_t now) {
    cells.assign(d.cells, d.cells + static_cast<std::ptrdiff_t>(d.rows) * 160);
    display = d;
    display.cells = cells.data();
    at = now;
  }
  bool taken() const { return !cells.empty(); }
  uint8_t Char(int row, int col) const { return cells[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2)]; }
  uint8_t Attr(int row, int col) const { return cells[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2 + 1)]; }
  std::string Row(int row, int col = 1, int width = 80) const {
    std::string text;
    for (int c = col; c < col + width; ++c) text += static_cast<char>(Char(row, c));
    return text;
  }
  bool Shows(std::string_view stopName) const {
    for (const pc::TourStop& stop : app::PresentationTour().stops) {
      if (stop.name == stopName) return pc::ShowsStop(stop, display);
    }
    return false;
  }
};

class Booth {
 public:
  explicit Booth(const pc::MachineConfig& config = pc::MachineConfig())
      : booted_(testing_support::BootMachine(config)), rig(*booted_) {
    start_ = rig.host.Now();
  }

  void StartTour(int seconds) {
    rig.host.StartTour(app::PresentationTour(), seconds);
    rig.host.tour()->onVisit = [this](const pc::Tour::Visit& visit, const pc::Display& display) {
      visits.push_back({visit.at - start_, std::string(app::PresentationTour().stops[visit.stop].name), {}});
      visits.back().screen.Take(display, visit.at - start_);
    };
  }

  // The screen at these moments (virtual milliseconds from the start), as the program last
  // presented it before each.
  void Watch(std::vector<uint64_t> moments) {
    moments_ = std::move(moments);
    snapshots.assign(moments_.size(), Snapshot());
    rig.host.onPresent = [this](const pc::Display& d, uint64_t now) {
      for (std::size_t i = 0; i < moments_.size(); ++i) {
        if (now - start_ < moments_[i]) snapshots[i].Take(d, now - start_);
      }
    };
  }

  // Ends by a ProcessExit (its code) or when the script and the idle limit have run out.
  std::optional<int> Run(const app::KioskSettings& settings) {
    try {
      app::RunKiosk(settings, &figures);
    } catch (const pc::ProcessExit& e) {
      return e.code;
    } catch (const pc::headless::ScriptExhausted&) {
    }
    return std::nullopt;
  }

  // The stops the tour visited from `from` (virtual milliseconds from the start) on.
  std::vector<std::string> VisitedAfter(uint64_t from) const {
    std::vector<std::string> names;
    for (const Seen& s : visits) {
      if (s.at >= from) names.push_back(s.name);
    }
    return names;
  }

  struct Seen {
    uint64_t at;  // from the start
    std::string name;
    Snapshot screen;
  };

 private:
  std::unique_ptr<Rig> booted_;
  std::vector<uint64_t> moments_;
  uint64_t start_ = 0;

 public:
  Rig& rig;
  app::KioskFigures figures;
  std::vector<Seen> visits;
  std::vector<Snapshot> snapshots;
};

app::KioskSettings Settings(int resetAfter, std::string exitKeys = "") {
  app::KioskSettings s;
  s.resetAfterSeconds = resetAfter;
  s.exitKeys = std::move(exitKeys);
  return s;
}

void Keys(pc::headless::HeadlessHost& host, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!host.KeyByName(name)) host.Text(name);  // plain text: one key a character
  }
}

// --- every key at every stop ---

constexpr int kDwell = 2;        // seconds at a stop of the tour
constexpr int kResetAfter = 20;  // seconds

// The keys a visitor can press: the ways out of the plain program, Enter (on Quit), the Alt
// and Ctrl letters, the function keys alone and with Shift, Ctrl and Alt, and a NUL.
std::vector<std::string> VisitorKeys() {
  std::vector<std::string> keys = {"Esc", "Q", "q", "Enter", "Space", "Tab", "Backspace", "Ctrl-2"};
  for (char c = 'A'; c <= 'Z'; ++c) {
    keys.push_back(std::string("Alt-") + c);
    keys.push_back(std::string("Ctrl-") + c);
  }
  for (int f = 1; f <= 12; ++f) keys.push_back("F" + std::to_string(f));
  for (const char* mod : {"Shift-", "Ctrl-", "Alt-"}) {
    for (int f = 1; f <= 10; ++f) keys.push_back(mod + std::string("F") + std::to_string(f));
  }
  return keys;
}

// A stop and how the visitor gets there: on the tour's round (at its place in the round), or
// with keys of the visitor's own typed at General.
struct Stop {
  std::string name;
  std::vector<std::string> route;  // empty: the tour brings the screen there
};

void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

std::vector<Stop> EveryStop() {
  std::vector<Stop> stops;
  for (const pc::TourStop& stop : app::PresentationTour().stops) {
    if (stop.kind == pc::StopKind::kPath) stops.push_back({std::string(stop.name), {}});
  }
  const std::vector<std::string> beyondRange = {"W", "6", "Enter", "28", "Enter", "28", "Enter", "28", "Enter",
                                                "28", "Enter", "28", "Enter"};
  std::vector<std::string> explanation = beyondRange;
  explanation.push_back("Enter");
  stops.push_back({"quit", {"Up"}});
  stops.push_back({"calculator-range", beyondRange});
  stops.push_back({"explanatory-text", explanation});
  return stops;
}

// The place of a path stop in the tour's round, from 0 (the title).
uint64_t RoundPlace(const std::string& name) {
  uint64_t place = 0;
  for (const pc::TourStop& stop : app::PresentationTour().stops) {
    if (stop.kind != pc::StopKind::kPath) continue;
    if (stop.name == name) return place;
    ++place;
  }
  ADD_FAILURE() << name << " is not on the round";
  return 0;
}

class EveryKeyAt : public ::testing::TestWithParam<Stop> {};

TEST_P(EveryKeyAt, LeavesThePresentationRunningAtTheBooth) {
  const Stop& stop = GetParam();
  for (const std::string& key : VisitorKeys()) {
    SCOPED_TRACE(stop.name + ", " + key);
    Booth booth;
    booth.StartTour(kDwell);
    pc::headless::HeadlessHost& host = booth.rig.host;
    // Halfway through the stop's time on the round; or at General, with the route after it.
    uint64_t pressAt = 0;
    if (stop.route.empty()) {
      pressAt = RoundPlace(stop.name) * kDwell * kSecond + kDwell * kSecond / 2;
      host.Pause(static_cast<int>(pressAt));
    } else {
      const uint64_t routeAt = RoundPlace("general") * kDwell * kSecond + kDwell * kSecond / 2;
      host.Pause(static_cast<int>(routeAt));
      Keys(host, stop.route);
      host.Pause(500);
      pressAt = routeAt + 500;
    }
    ASSERT_TRUE(host.KeyByName(key));
    booth.Watch({pressAt});
    host.idleLimitMs = (kResetAfter + app::kCountdownSeconds + 4 * kDwell + 10) * kSecond;

    EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt) << "the program ended";
    ASSERT_TRUE(booth.snapshots[0].taken());
    EXPECT_TRUE(booth.snapshots[0].Shows(stop.name)) << "the key came at another screen";
    // The presentation started again from its title, and the tour with it.
    EXPECT_GE(booth.figures.starts, 2u);
    std::vector<std::string> after = booth.VisitedAfter(pressAt);
    after.resize(std::min<std::size_t>(after.size(), 2));
    EXPECT_EQ(after, (std::vector<std::string>{"title", "general"}));
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Kiosk, EveryKeyAt, ::testing::ValuesIn(EveryStop()),
                         [](const ::testing::TestParamInfo<Stop>& param) {
                           std::string name;
                           for (char c : param.param.name) name += c == '-' ? '_' : c;
                           return name;
                         });

// --- the ways out of the plain program, and the operator's ---

TEST(Kiosk, EscQAndQuitStartAgainFromTheTitle) {
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"Esc"}, {"Q"}, {"q"}, {"Up", "Enter"}, {"Up", "Q"}}) {
    SCOPED_TRACE(keys.back());
    Booth booth;
    booth.rig.host.KeyByName("Enter");
    booth.rig.host.Pause(500);
    Keys(booth.rig.host, keys);
    booth.rig.host.Pause(1000);
    booth.Watch({1400});
    booth.rig.host.idleLimitMs = 5 * kSecond;
    EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);
    EXPECT_EQ(booth.figures.starts, 2u);
    EXPECT_TRUE(booth.snapshots[0].Shows("title"));
  }
}

TEST(Kiosk, TheOperatorsKeysEndItWithZero) {
  struct Case {
    const char* code;
    std::vector<std::vector<std::string>> typed;  // each group arrives on its own, past the title
    bool ends;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"2468", {{"2", "4", "6", "8"}}, true, "at the menu"},
      {"2468", {{"2", "4"}, {"6"}, {"8"}}, true, "one key at a time"},
      {"2468", {{"Up"}, {"2", "4", "6", "8"}}, true, "on Quit's page"},
      {"AB12", {{"a", "b", "1", "2"}}, true, "letters in either case (at the menu they move it)"},
      {"1121", {{"1", "1", "1", "2", "1"}}, true, "after a false start"},
      {"2468", {{"2", "4"}, {"Down"}, {"6", "8"}}, false, "another key between"},
      {"2468", {{"2", "4", "6"}}, false, "cut short"},
      {"2468", {{"W"}, {"2", "4", "6", "8"}}, false, "typed into the calculator"},
      {"2468", {{"W"}, {"2"}, {"Esc"}, {"Enter"}, {"Enter"}, {"4", "6", "8"}}, false,
       "begun in the calculator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Booth booth;
    booth.rig.host.KeyByName("Enter");
    for (const auto& group : c.typed) {
      booth.rig.host.Pause(500);
      Keys(booth.rig.host, group);
    }
    booth.rig.host.idleLimitMs = 5 * kSecond;
    const std::optional<int> code = booth.Run(Settings(kResetAfter, c.code));
    if (!c.ends) {
      EXPECT_EQ(code, std::nullopt);
      continue;
    }
    EXPECT_EQ(code, 0);
    // As the program ends: a clear screen in light grey on black, and the heap given back.
    EXPECT_EQ(booth.rig.RowText(13), std::string(80, ' '));
    EXPECT_EQ(booth.rig.AttrAt(13, 40), 0x07);
    EXPECT_EQ(pc::M().heap().BlocksInUse(), 0u);
  }
}

TEST(Kiosk, TheCodeCountsFromTheTitleOn) {
  Booth booth;
  booth.rig.host.Text("2");  // leaves the title
  booth.rig.host.Pause(500);
  booth.rig.host.Text("468");
  EXPECT_EQ(booth.Run(Settings(kResetAfter, "2468")), 0);
}

TEST(Kiosk, WithoutTheKioskEscEndsAndTheIdleResetStays) {
  Booth booth;
  pc::headless::HeadlessHost& host = booth.rig.host;
  Keys(host, {"Enter"});
  host.Pause(500);
  Keys(host, {"W", "5"});
  host.Pause((kResetAfter + app::kCountdownSeconds + 1) * kSecond);
  Keys(host, {"Enter"});  // the title, shown again
  host.Pause(500);
  Keys(host, {"Esc"});
  app::KioskSettings settings = Settings(kResetAfter);
  settings.locked = false;
  EXPECT_EQ(booth.Run(settings), 0);
  EXPECT_EQ(booth.figures.starts, 2u);
}

// --- the countdown ---

constexpr int kNoticeRows[] = {app::kNoticeTop, app::kNoticeTop + 1, app::kNoticeBottom};

// The notice's cells: a double frame, the text two columns in, all black on light grey.
void ExpectNotice(const Snapshot& s, int seconds) {
  const int width = app::kNoticeRight - app::kNoticeLeft + 1;
  std::string top = "\xC9" + std::string(width - 2, '\xCD') + "\xBB";
  std::string bottom = "\xC8" + std::string(width - 2, '\xCD') + "\xBC";
  std::string middle = "  " + app::CountdownText(seconds);
  middle.resize(width - 2, ' ');
  middle = "\xBA" + middle + "\xBA";
  EXPECT_EQ(s.Row(kNoticeRows[0], app::kNoticeLeft, width), top);
  EXPECT_EQ(s.Row(kNoticeRows[1], app::kNoticeLeft, width), middle);
  EXPECT_EQ(s.Row(kNoticeRows[2], app::kNoticeLeft, width), bottom);
  for (int row : kNoticeRows) {
    for (int col = app::kNoticeLeft; col <= app::kNoticeRight; ++col) {
      EXPECT_EQ(s.Attr(row, col), 0x70) << "row " << row << " column " << col;
    }
  }
}

TEST(Countdown, TheNoticeCountsDownAndAKeyKeepsTheVisitorWhereTheyWere) {
  Booth booth;
  pc::headless::HeadlessHost& host = booth.rig.host;
  Keys(host, {"Enter"});
  host.Pause(500);
  Keys(host, {"Down"});  // Version; the visitor's last key, at 0.5 s
  const uint64_t due = 500 + kResetAfter * kSecond;
  host.Pause(static_cast<int>(due - 500 + 3500));
  Keys(host, {"Down"});  // with 12 s left: it only keeps the visitor here
  host.idleLimitMs = (kResetAfter - 1) * kSecond;
  booth.Watch({due - 200, due + 300, due + 3300, due + 4000});
  EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);

  const Snapshot& before = booth.snapshots[0];
  ASSERT_TRUE(before.Shows("version"));
  for (std::size_t i = 1; i < booth.snapshots.size(); ++i) ASSERT_TRUE(booth.snapshots[i].taken()) << i;
  ExpectNotice(booth.snapshots[1], 15);
  ExpectNotice(booth.snapshots[2], 12);
  // Nothing but the notice's rectangle changes, and the cursor stays hidden while it shows.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = row >= app::kNoticeTop && row <= app::kNoticeBottom && col >= app::kNoticeLeft &&
                          col <= app::kNoticeRight;
      if (inside) continue;
      ASSERT_EQ(booth.snapshots[1].Char(row, col), before.Char(row, col)) << row << "," << col;
      ASSERT_EQ(booth.snapshots[1].Attr(row, col), before.Attr(row, col)) << row << "," << col;
    }
  }
  EXPECT_TRUE(booth.snapshots[1].display.cursorHidden);
  // After the key: the screen as it was, every cell, the menu still on Version.
  const Snapshot& after = booth.snapshots[3];
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(after.display.cursorShape, before.display.cursorShape);
  EXPECT_EQ(booth.figures.notices, 1u);
  EXPECT_EQ(booth.figures.stays, 1u);
  EXPECT_EQ(booth.figures.starts, 1u);
  EXPECT_EQ(screen::Unit().WindowStack.get(), nullptr) << "the window stack is empty again";
}

TEST(Countdown, InTheCalculatorTheCursorComesBackWithTheScreen) {
  Booth booth;
  pc::headless::HeadlessHost& host = booth.rig.host;
  Keys(host, {"Enter"});
  host.Pause(500);
  Keys(host, {"W", "3", "Enter", "2"});  // the second field, half typed
  const uint64_t due = 500 + kResetAfter * kSecond;
  host.Pause(static_cast<int>(due - 500 + 2000));
  Keys(host, {"x"});
  host.idleLimitMs = 2 * kSecond;
  booth.Watch({due - 200, due + 1000, due + 2500});
  EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);
  const Snapshot& before = booth.snapshots[0];
  EXPECT_EQ(before.Row(6, 67, 3), "  3");
  EXPECT_FALSE(before.display.cursorHidden);
  EXPECT_TRUE(booth.snapshots[1].display.cursorHidden);
  const Snapshot& after = booth.snapshots[2];
  EXPECT_EQ(after.cells, before.cells) << "the x was not typed";
  EXPECT_FALSE(after.display.cursorHidden);
  EXPECT_EQ(after.display.cursorShape, before.display.cursorShape);
  EXPECT_EQ(after.display.cursorRow, before.display.cursorRow);
  EXPECT_EQ(after.display.cursorCol, before.display.cursorCol);
}

TEST(Countdown, AClickKeepsTheVisitorAndTakesNothing) {
  pc::MachineConfig config;
  config.mouse = true;
  Booth booth(config);
  pc::headless::HeadlessHost& host = booth.rig.host;
  Keys(host, {"Enter"});
  const uint64_t due = kResetAfter * kSecond;
  host.Pause(static_cast<int>(due + 1000));
  host.MouseClick(6, 16);  // on Quit, which a click would take
  host.idleLimitMs = 2 * kSecond;
  booth.Watch({due - 200, due + 1500});
  EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);
  EXPECT_TRUE(booth.snapshots[0].Shows("general"));
  EXPECT_EQ(booth.snapshots[1].cells, booth.snapshots[0].cells);
  EXPECT_EQ(booth.figures.stays, 1u);
  EXPECT_EQ(booth.figures.starts, 1u);
}

TEST(Countdown, AtZeroTheTitleAndTheInputsCleared) {
  Booth booth;
  pc::headless::HeadlessHost& host = booth.rig.host;
  Keys(host, {"Enter"});
  host.Pause(500);
  // The worked example; the visitor walks away from its results.
  Keys(host, {"W", "6", "Enter", "2", "Enter", "2", "Enter", "2", "Enter", "2", "Enter", "2", "Enter"});
  const uint64_t due = 500 + kResetAfter * kSecond, zero = due + app::kCountdownSeconds * kSecond;
  host.Pause(static_cast<int>(zero + 4000 - 500));
  Keys(host, {"Enter"});  // the next visitor leaves the title
  host.Pause(500);
  Keys(host, {"W"});
  host.idleLimitMs = 2 * kSecond;
  booth.Watch({1000, zero - 300, zero + 500});
  EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);
  EXPECT_TRUE(booth.snapshots[0].Shows("calculator-results"));
  ExpectNotice(booth.snapshots[1], 1);
  EXPECT_TRUE(booth.snapshots[2].Shows("title"));
  EXPECT_EQ(booth.figures.starts, 2u);
  EXPECT_EQ(booth.figures.notices, 1u);
  EXPECT_EQ(booth.figures.stays, 0u);
  // The form of the next visitor: every input zero, and the figures of the last one gone.
  const app::AppState& s = app::Unit();
  EXPECT_EQ(s.FirstLevelCount, 0);
  for (int level = 2; level <= 6; ++level) EXPECT_EQ(s.LevelAverage[static_cast<std::size_t>(level)], 0) << level;
  for (int level = 1; level <= 6; ++level) EXPECT_EQ(s.LevelTotal[static_cast<std::size_t>(level)], 0) << level;
  EXPECT_EQ(s.UpfrontPay, 0.0);
  EXPECT_EQ(booth.rig.RowText(6, 67, 3), "  0");
  EXPECT_EQ(booth.rig.RowText(12, 33, 3), "  0");
}

TEST(Countdown, NoneBeforeAVisitorHasActed) {
  Booth booth;  // the title waits for the first visitor for hours
  booth.rig.host.idleLimitMs = 3 * 3600 * kSecond;
  EXPECT_EQ(booth.Run(Settings(kResetAfter)), std::nullopt);
  EXPECT_EQ(booth.figures.notices, 0u);
  EXPECT_EQ(booth.figures.starts, 1u);

  Booth touring;  // and the tour walks by itself
  touring.StartTour(kDwell);
  touring.rig.host.idleLimitMs = 3600 * kSecond;
  EXPECT_EQ(touring.Run(Settings(kResetAfter)), std::nullopt);
  EXPECT_EQ(touring.figures.notices, 0u);
  EXPECT_EQ(touring.figures.starts, 1u);
  EXPECT_GT(touring.visits.size(), 1000u);
}

// --- the tour ---

TEST(KioskTour, AfterTheResetTheTourStartsAgainFromTheTitleWithTheInputsCleared) {
  constexpr uint64_t dwell = pc::Tour::kDefaultSeconds * kSecond;
  Booth booth;
  booth.StartTour(pc::Tour::kDefaultSeconds);
  pc::headless::HeadlessHost& host = booth.rig.host;
  const uint64_t pressed = dwell + dwell / 2;  // at General
  host.Pause(static_cast<int>(pressed));
  Keys(host, {"W", "3", "Enter", "4"});
  host.idleLimitMs = 5 * 60 * kSecond;
  EXPECT_EQ(booth.Run(Settings(app::kDefaultResetAfterSeconds)), std::nullopt);

  const uint64_t zero = pressed + (app::kDefaultResetAfterSeconds + app::kCountdownSeconds) * kSecond;
  std::vector<const Booth::Seen*> after;
  for (const Booth::Seen& s : booth.visits) {
    if (s.at > pressed) after.push_back(&s);
  }
  ASSERT_GE(after.size(), 18u);
  // No hand-back after the tour's minute: the visitor's screen stays until the reset.
  EXPECT_EQ(after[0]->name, "title");
  EXPECT_NEAR(static_cast<double>(after[0]->at), static_cast<double>(zero + dwell), 100.0);
  EXPECT_EQ(after[1]->name, "general");
  // When the tour comes to the calculator again, its first field shows 0, not the visitor's 3.
  EXPECT_EQ(after[17]->name, "first-level");
  EXPECT_EQ(after[17]->screen.Row(6, 67, 3), "  0");
  EXPECT_EQ(booth.figures.starts, 2u);
  EXPECT_EQ(booth.figures.notices, 1u);
}

TEST(KioskTour, WithoutAnIdleResetTheTourTakesBackAfterItsMinute) {
  constexpr uint64_t dwell = pc::Tour::kDefaultSeconds * kSecond;
  Booth booth;
  booth.StartTour(pc::Tour::kDefaultSeconds);
  const uint64_t pressed = dwell + dwell / 2;
  booth.rig.host.Pause(static_cast<int>(pressed));
  Keys(booth.rig.host, {"Down"});
  booth.rig.host.idleLimitMs = 2 * 60 * kSecond;
  EXPECT_EQ(booth.Run(Settings(0)), std::nullopt);
  std::vector<std::string> after = booth.VisitedAfter(pressed);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], "version");
  EXPECT_EQ(booth.figures.notices, 0u);
}

}  // namespace
