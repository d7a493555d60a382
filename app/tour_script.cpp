#include "app/tour_script.h"

#include "pc/keys.h"

namespace app {
namespace {

using pc::TourKey;
namespace scan = pc::keys::scan;

constexpr TourKey kDown{0, scan::kDown};
constexpr TourKey kF1{0, scan::kF1};
constexpr TourKey kEnter{pc::keys::kEnter, 0};

constexpr TourKey Char(char c) { return {static_cast<uint8_t>(c), 0}; }

// One value typed into the calculator: the field emptied first (Home, Ctrl-Y), so a value
// the user left half typed does not run into it, then the digits and Enter.
std::vector<TourKey> Value(char digit) {
  return {{0, scan::kHome}, Char(pc::keys::Ctrl('Y')), Char(digit), kEnter};
}

// The key hints on row 25 tell the menu from the calculator (code page 437: 0x18 0x19 are
// the arrows).
constexpr std::string_view kMenuHint = "\x18\x19";
constexpr std::string_view kEntryHint = "Enter values.";
// The menu's hint on "What-if?", where the form shows too: "Press", the arrows, "or" and the
// Enter key's glyph.
constexpr std::string_view kWhatIfHint = "Press \x18\x19 or \x11";
constexpr std::string_view kAnyKey = "Press any key.";

// Each stop is known by a line of its page that no other page has.
pc::TourScript MakeTour() {
  pc::TourScript tour;
  tour.stops = {
      {"title", {"Welcome to LANTERN", kAnyKey}, 0, {kEnter}},
      {"general", {"QUILLSTREAM is an on-line information and shopping", kMenuHint}, 0, {kDown}},
      {"version", {"LANTERN version 1.0, the guided tour", kMenuHint}, 0, {kDown}},
      {"local-vendors", {"QUILLSTREAM is not only for national brands", kMenuHint}, 0, {kDown}},
      {"no-load-retail", {"Much of what you pay in a store", kMenuHint}, 0, {kDown}},
      {"marketing", {"Multi-level marketing is a way of selling", kMenuHint}, 0, {kDown}},
      {"advantages", {"Other on-line services charge by the hour", kMenuHint}, 0, {kDown}},
      {"commissions", {"Every QUILLSTREAM subscriber may become an associate", kMenuHint}, 0, {kDown}},
      {"what-if", {"Number of first level subscribers", kWhatIfHint}, 0, {kDown}},
      {"technology", {"Until now, on-line services could send only words.", kMenuHint}, 0, {kDown}},
      {"hardware", {"To use QUILLSTREAM you need:", kMenuHint}, 0, {kDown}},
      {"prices", {"Software and enrollment, one time", kMenuHint}, 0, {kDown}},
      {"real-estate", {"The HEARTHSIDE directory brings homes", kMenuHint}, 0, {kDown}},
      // The help pages by the topics' hot letters, each chosen and then F1.
      {"subscriptions", {"To subscribe, or to learn how to become an associate", kMenuHint}, 0, {Char('G'), kF1}},
      {"general-help", {"Shopping and Savings", kMenuHint}, 0, {Char('M'), kF1}},
      {"marketing-help", {"Positive Aspects", kMenuHint}, 0, {Char('R'), kF1}},
      {"real-estate-help", {"Listing rules:", kMenuHint}, 0, {Char('W')}},
      // The worked example: 6 subscribers, and 2 on average on every lower level.
      {"first-level", {kEntryHint}, 6, Value('6')},
      {"level-2", {kEntryHint}, 12, Value('2')},
      {"level-3", {kEntryHint}, 14, Value('2')},
      {"level-4", {kEntryHint}, 16, Value('2')},
      {"level-5", {kEntryHint}, 18, Value('2')},
      {"level-6", {kEntryHint}, 20, Value('2')},
      {"results", {"Number of first level subscribers", kAnyKey}, 0, {kEnter}},
      {"narrative", {"Total number in the downline:", kAnyKey}, 0, {kEnter}},
      {"calculator-notes", {"The figures you have just seen", kWhatIfHint}, 0, {Char('G')}},
      // Where a user may leave the presentation: the tour goes on from there.
      {"quit", {"Press \"Q\""}, 0, {kDown}, false},
      {"explanatory-text", {"Explanatory text will appear", kAnyKey}, 0, {kEnter}, false},
  };
  tour.loopFrom = 1;
  return tour;
}

}  // namespace

const pc::TourScript& PresentationTour() {
  static const pc::TourScript tour = MakeTour();
  return tour;
}

}  // namespace app
