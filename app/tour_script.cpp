#include "app/tour_script.h"

#include <string>

#include "app/calculator.h"
#include "pc/keys.h"

namespace app {
namespace {

using pc::StopKind;
using pc::TourKey;
namespace scan = pc::keys::scan;

constexpr TourKey kDown{0, scan::kDown};
constexpr TourKey kF1{0, scan::kF1};
constexpr TourKey kEnter{pc::keys::kEnter, 0};

constexpr TourKey Char(char c) { return {static_cast<uint8_t>(c), 0}; }

// Characters typed one after the other, '\r' the Enter key.
std::vector<TourKey> Typed(std::string_view text) {
  std::vector<TourKey> keys;
  for (char c : text) keys.push_back(c == '\r' ? kEnter : Char(c));
  return keys;
}

// One value typed into the calculator: the field emptied first (Home, Ctrl-Y), so a value
// the user left half typed does not run into it, then the digits and Enter.
std::vector<TourKey> Value(char digit) {
  return {{0, scan::kHome}, Char(pc::keys::Ctrl('Y')), Char(digit), kEnter};
}

// A whole number typed into the calculator the same way. A value as wide as the field (three
// characters) fills it, and the form goes on to the next field by itself, without Enter.
std::vector<TourKey> Value(int16_t number) {
  constexpr std::size_t kFieldWidth = 3;
  std::vector<TourKey> keys = {{0, scan::kHome}, Char(pc::keys::Ctrl('Y'))};
  const std::string digits = std::to_string(number);
  for (char c : digits) keys.push_back(Char(c));
  if (digits.size() < kFieldWidth) keys.push_back(kEnter);
  return keys;
}

// The key hints on row 25 tell the menu from the calculator (code page 437: 0x18 0x19 are
// the arrows).
constexpr std::string_view kMenuHint = "\x18\x19";
constexpr std::string_view kEntryHint = "Enter values.";
// The menu's hint on "What-if?", where the form shows too: "Press", the arrows, "or" and the
// Enter key's glyph.
constexpr std::string_view kWhatIfHint = "Press \x18\x19 or \x11";
constexpr std::string_view kAnyKey = "Press any key.";
// The notes page after the calculator, where the round ends and the walk once through too.
constexpr std::string_view kNotesLine = "The figures you have just seen";

// Each stop is known by a line of its page that no other page has. The stops only the export
// takes stand where it pictures them; its pictures are numbered in this order.
pc::TourScript MakeTour() {
  pc::TourScript tour;
  tour.stops = {
      {"title", "Title", {"Welcome to LANTERN", kAnyKey}, 0, {kEnter}},
      {"general", "General", {"QUILLSTREAM is an on-line information and shopping", kMenuHint}, 0, {kDown}},
      {"version", "Version", {"LANTERN version 1.0, the guided tour", kMenuHint}, 0, {kDown}},
      {"local-vendors", "Local Vendors", {"QUILLSTREAM is not only for national brands", kMenuHint}, 0, {kDown}},
      {"no-load-retail", "No Load Retail", {"Much of what you pay in a store", kMenuHint}, 0, {kDown}},
      {"marketing", "Marketing", {"Multi-level marketing is a way of selling", kMenuHint}, 0, {kDown}},
      {"advantages", "Advantages", {"Other on-line services charge by the hour", kMenuHint}, 0, {kDown}},
      {"commissions", "Commissions", {"Every QUILLSTREAM subscriber may become an associate", kMenuHint}, 0, {kDown}},
      {"what-if", "What-if?", {"Number of first level subscribers", kWhatIfHint}, 0, {kDown}},
      {"technology", "Technology", {"Until now, on-line services could send only words.", kMenuHint}, 0, {kDown}},
      {"hardware", "Hardware", {"To use QUILLSTREAM you need:", kMenuHint}, 0, {kDown}},
      {"prices", "Prices", {"Software and enrollment, one time", kMenuHint}, 0, {kDown}},
      {"real-estate", "Real Estate", {"The HEARTHSIDE directory brings homes", kMenuHint}, 0, {kDown}},
      // The help pages by the topics' hot letters, each chosen and then F1.
      {"subscriptions", "Subscriptions", {"To subscribe, or to learn how to become an associate", kMenuHint}, 0,
       {Char('G'), kF1}},
      // Where a user may leave the round, which goes on from there; the export comes by on
      // its way to General's help.
      {"quit", "Quit", {"Press \"Q\""}, 0, {kDown}, StopKind::kAside, {kDown}},
      {"general-help", "General, F1 help", {"Shopping and Savings", kMenuHint}, 0, {Char('M'), kF1},
       StopKind::kPath, {kDown, kF1}},
      {"marketing-help", "Marketing, F1 help", {"Positive Aspects", kMenuHint}, 0, {Char('R'), kF1}},
      {"real-estate-help", "Real Estate, F1 help", {"Listing rules:", kMenuHint}, 0, {Char('W')}},
      // The worked example: 6 subscribers, and 2 on average on every lower level.
      {"first-level", "", {kEntryHint}, 6, Value('6')},
      {"level-2", "", {kEntryHint}, 12, Value('2')},
      {"level-3", "", {kEntryHint}, 14, Value('2')},
      {"level-4", "", {kEntryHint}, 16, Value('2')},
      {"level-5", "", {kEntryHint}, 18, Value('2')},
      {"level-6", "", {kEntryHint}, 20, Value('2')},
      {"calculator-results", "What-if? calculator: the worked example",
       {"Number of first level subscribers", kAnyKey}, 0, {kEnter}},
      {"calculator-narrative", "What-if? calculator: the narrative", {"Total number in the downline:", kAnyKey}, 0,
       {kEnter}},
      {"calculator-notes", "", {kNotesLine, kWhatIfHint}, 0, {Char('G')}},
      // The export's own: What-if? chosen again from the notes and a case beyond the range
      // typed over the values, the explanation that comes instead of the narrative (where a
      // user may leave the round too), and the notes once more.
      {"calculator-range", "What-if? calculator: beyond its range", {"Parameters exceed the nine", kAnyKey}, 0,
       {kEnter}, StopKind::kOnce, Typed("\r6\r28\r28\r28\r28\r28\r")},
      {"explanatory-text", "", {"Explanatory text will appear", kAnyKey}, 0, {kEnter}, StopKind::kAside},
      {"calculator-notes", "What-if? calculator: the notes after it", {kNotesLine, kWhatIfHint}, 0, {},
       StopKind::kOnce},
  };
  tour.loopFrom = 1;
  tour.endKeys = {{pc::keys::kEsc, 0}};
  return tour;
}

pc::TourStop* StopNamed(pc::TourScript& tour, std::string_view name) {
  for (pc::TourStop& stop : tour.stops) {
    if (stop.name == name) return &stop;
  }
  return nullptr;
}

}  // namespace

const pc::TourScript& PresentationTour() {
  static const pc::TourScript tour = MakeTour();
  return tour;
}

pc::TourScript WhatIfTour(int16_t first, const std::array<int16_t, 5>& averages) {
  pc::TourScript tour = MakeTour();
  StopNamed(tour, "first-level")->keys = Value(first);
  constexpr std::array<std::string_view, 5> kLevels = {"level-2", "level-3", "level-4", "level-5", "level-6"};
  std::array<int16_t, 7> levelAverage{};
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    StopNamed(tour, kLevels[i])->keys = Value(averages[i]);
    levelAverage[i + 2] = averages[i];
  }
  const CalculatorFigures figures = Calculate(first, levelAverage);
  pc::TourStop& results = *StopNamed(tour, "calculator-results");
  results.title = figures.inRange ? "What-if? calculator: your figures" : "What-if? calculator: your figures, beyond its range";
  if (first < 1 || !figures.inRange) {
    pc::TourStop& narrative = *StopNamed(tour, "calculator-narrative");
    narrative.name = "calculator-explanation";
    narrative.title = "What-if? calculator: the explanation";
    narrative.shows = {"Explanatory text will appear", kAnyKey};
  }
  return tour;
}

}  // namespace app
