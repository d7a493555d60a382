// The unattended tour, headless on the virtual clock: the stops in order with their pages,
// a key of the user's that acts and hands control over, the tour going on from where the
// user left it after a minute, and Esc ending the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "app/tour_script.h"
#include "pc/headless/headless_host.h"
#include "tests/app/screen_check.h"
#include "tests/support/boot.h"

namespace {

using testing_support::ShowsScreen;

constexpr int kSeconds = 8;
constexpr uint64_t kStopMs = kSeconds * 1000;

// What the screen shows at each stop of the path: the page record (the narrative's is
// written over) and a line of text.
struct Expected {
  const char* page;
  int row;
  const char* text;
};
const std::map<std::string, Expected> kPages = {
    {"title", {"TitleScreen", 0, nullptr}},
    {"general", {"GeneralPage", 25, "  Press \x18\x19 or F1"}},
    {"version", {"VersionPage", 0, nullptr}},
    {"local-vendors", {"VendorsPage", 0, nullptr}},
    {"no-load-retail", {"NoLoadPage", 0, nullptr}},
    {"marketing", {"MarketingPage", 0, nullptr}},
    {"advantages", {"AdvantagesPage", 0, nullptr}},
    {"commissions", {"CommissionsPage", 0, nullptr}},
    {"what-if", {"CalculatorForm", 0, nullptr}},
    {"technology", {"TechnologyPage", 0, nullptr}},
    {"hardware", {"HardwarePage", 0, nullptr}},
    {"prices", {"PricesPage", 0, nullptr}},
    {"real-estate", {"RealEstatePage", 0, nullptr}},
    {"subscriptions", {"ContactsPage", 0, nullptr}},
    {"general-help", {"GeneralHelpPage", 0, nullptr}},
    {"marketing-help", {"MarketingHelpPage", 0, nullptr}},
    {"real-estate-help", {"RealEstateHelpPage", 0, nullptr}},
    // Each value typed shows in its field while the next one waits.
    {"first-level", {"HintEnterValues", 6, "  0"}},
    {"level-2", {"HintEnterValues", 6, "  6"}},
    {"level-3", {"HintEnterValues", 12, "  2"}},
    {"level-4", {"HintEnterValues", 14, "  2"}},
    {"level-5", {"HintEnterValues", 16, "  2"}},
    {"level-6", {"HintEnterValues", 18, "  2"}},
    {"calculator-results", {"HintAnyKey", 21, "     4536"}},
    {"calculator-narrative", {nullptr, 22, "Total number in the downline:       378"}},
    {"calculator-notes", {"CalculatorNotesPage", 0, nullptr}},
};

// Columns of the texts above: the form's first input, its averages, the results, the narrative.
int ColumnOf(const std::string& stop, int row) {
  if (stop == "general") return 4;
  if (stop == "calculator-results") return 64;
  if (stop == "calculator-narrative") return 21;
  return row == 6 ? 67 : 33;
}

class Tour : public ::testing::Test {
 protected:
  Tour() : booted(testing_support::BootMachine()) {
    rig.host.StartTour(app::PresentationTour(), kSeconds);
    rig.host.tour()->onVisit = [this](const pc::Tour::Visit& visit, const pc::Display& display) {
      const pc::TourScript& script = app::PresentationTour();
      const std::string name(script.stops[visit.stop].name);
      visits.push_back({visit.at, name});
      // The stop is the only one the tour looks for that fits the screen, so the tour cannot
      // take one for another.
      int fitting = 0;
      for (const pc::TourStop& stop : script.stops) {
        if (stop.kind != pc::StopKind::kOnce) fitting += pc::ShowsStop(stop, display) ? 1 : 0;
      }
      EXPECT_EQ(fitting, 1) << "at " << name;
      const auto expected = kPages.find(name);
      if (expected == kPages.end()) return;
      if (expected->second.page != nullptr) {
        EXPECT_TRUE(ShowsScreen(rig, expected->second.page)) << "at " << name;
      }
      if (expected->second.text != nullptr && name != userTypedAt) {
        const std::string text = expected->second.text;
        EXPECT_EQ(rig.RowText(expected->second.row, ColumnOf(name, expected->second.row),
                              static_cast<int>(text.size())),
                  text)
            << "at " << name;
      }
    };
  }

  std::optional<int> Run() {
    try {
      app::RunPresentation();
    } catch (const pc::ProcessExit& e) {
      return e.code;
    } catch (const pc::headless::ScriptExhausted&) {
    }
    return std::nullopt;
  }

  // Past the title, the user types these keys, each on its own, and walks away: the stops the
  // tour then visits, the first four.
  std::vector<std::string> WalkAwayAfter(const std::vector<const char*>& keys) {
    rig.host.Pause(static_cast<int>(kStopMs + 100));
    for (const char* key : keys) {
      EXPECT_TRUE(rig.host.KeyByName(key)) << key;
      rig.host.Pause(100);
    }
    rig.host.idleLimitMs = 2 * 60 * 1000;
    EXPECT_EQ(Run(), std::nullopt);
    std::vector<std::string> names = NamesFrom(1);
    names.resize(std::min<std::size_t>(names.size(), 4));
    return names;
  }

  // The names of the stops visited from the n-th visit on.
  std::vector<std::string> NamesFrom(std::size_t n) const {
    std::vector<std::string> names;
    for (std::size_t i = n; i < visits.size(); ++i) names.push_back(visits[i].name);
    return names;
  }

  struct Seen {
    uint64_t at;
    std::string name;
  };
  std::unique_ptr<pc::headless::Rig> booted;
  pc::headless::Rig& rig = *booted;
  std::vector<Seen> visits;
  std::string userTypedAt;  // a stop whose line of text the user changed
};

TEST_F(Tour, WalksEveryStopInOrderThenAgain) {
  const uint64_t start = rig.host.Now();
  // One whole round and the start of the next, with nobody at the keys.
  rig.host.idleLimitMs = 30 * kStopMs;
  EXPECT_EQ(Run(), std::nullopt);
  const std::vector<std::string> path = {
      "title",          "general",       "version",        "local-vendors",    "no-load-retail",
      "marketing",      "advantages",    "commissions",    "what-if",          "technology",
      "hardware",       "prices",        "real-estate",    "subscriptions",    "general-help",
      "marketing-help", "real-estate-help", "first-level", "level-2",          "level-3",
      "level-4",        "level-5",       "level-6",        "calculator-results", "calculator-narrative",
      "calculator-notes", "general",     "version",        "local-vendors"};
  std::vector<std::string> names = NamesFrom(0);
  ASSERT_GE(names.size(), path.size());
  names.resize(path.size());
  EXPECT_EQ(names, path);
  // SECONDS at every stop, from the title on.
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(visits[i].at - start, (i + 1) * kStopMs) << visits[i].name;
  }
}

TEST_F(Tour, AKeyActsAndHandsOverUntilAMinuteWithoutOne) {
  // The tour has gone on from "local-vendors" when the user presses Up, which takes the
  // highlight back there.
  rig.host.Pause(static_cast<int>(4 * kStopMs + 500));
  ASSERT_TRUE(rig.host.KeyByName("Up"));
  rig.host.idleLimitMs = 2 * 60 * 1000;
  const uint64_t start = rig.host.Now();
  EXPECT_EQ(Run(), std::nullopt);
  const uint64_t pressed = start + 4 * kStopMs + 500;

  std::vector<Seen> before, after;
  for (const Seen& s : visits) (s.at <= pressed ? before : after).push_back(s);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before.back().name, "local-vendors");
  // Nothing for a minute; then the tour goes on from the page the user left ("local-vendors"),
  // not from its own next stop ("no-load-retail").
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0].at, pressed + pc::Tour::kHandBackMs);
  EXPECT_EQ(after[0].name, "local-vendors");
  EXPECT_EQ(after[1].name, "no-load-retail");
  EXPECT_EQ(after[1].at, after[0].at + kStopMs);
}

TEST_F(Tour, GoesOnInTheCalculatorWhereTheUserLeftIt) {
  // Past the title, the user opens the calculator and types 3 into the first field, then
  // walks away: the tour clears what was typed and goes on with the worked example.
  rig.host.Pause(static_cast<int>(kStopMs + 100));
  rig.host.Text("W");
  rig.host.Pause(100);
  rig.host.Text("3");
  userTypedAt = "first-level";
  rig.host.idleLimitMs = 3 * 60 * 1000;
  EXPECT_EQ(Run(), std::nullopt);
  // The results stop has shown the worked example's 4536 (checked at every visit).
  std::vector<std::string> names = NamesFrom(1);
  names.resize(std::min<std::size_t>(names.size(), 9));
  EXPECT_EQ(names, (std::vector<std::string>{"first-level", "level-2", "level-3", "level-4", "level-5",
                                             "level-6", "calculator-results", "calculator-narrative",
                                             "calculator-notes"}));
}

// Left where only a user takes it, the tour goes on at General, the round's first topic: from
// Quit (Up from General), and from the explanation that a calculation of nothing shows.
TEST_F(Tour, GoesOnAtGeneralFromQuit) {
  EXPECT_EQ(WalkAwayAfter({"Up"}), (std::vector<std::string>{"quit", "general", "version", "local-vendors"}));
}

TEST_F(Tour, GoesOnAtGeneralFromTheExplanation) {
  EXPECT_EQ(WalkAwayAfter({"W", "Esc", "Space"}),
            (std::vector<std::string>{"explanatory-text", "calculator-notes", "general", "version"}));
}

TEST_F(Tour, EscAtTheMenuEndsTheProgram) {
  rig.host.Pause(static_cast<int>(5 * kStopMs + 100));
  ASSERT_TRUE(rig.host.KeyByName("Esc"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(visits.size(), 5u);
}

TEST(TourSeconds, WholeSecondsFromOneToAnHour) {
  struct Case {
    const char* text;
    bool ok;
    int seconds;
  };
  for (const Case& c : {Case{"8", true, 8}, Case{"1", true, 1}, Case{"3600", true, 3600}, Case{"0", false, 0},
                        Case{"3601", false, 0}, Case{"-5", false, 0}, Case{"5s", false, 0}, Case{"", false, 0},
                        Case{"2.5", false, 0}, Case{"99999999999", false, 0}}) {
    int seconds = 0;
    EXPECT_EQ(pc::ParseTourSeconds(c.text, seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
