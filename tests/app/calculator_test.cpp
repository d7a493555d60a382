// The What-if? calculator driven headless as a user drives it: W at the main menu, the six
// values typed, then the results, the narrative and the way back to the menu, checked in
// cells and colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/calculator.h"
#include "app/presentation.h"
#include "console/console_layer.h"
#include "menu/menu_engine.h"
#include "pc/headless/headless_host.h"
#include "sayget4/sayget4.h"
#include "tests/app/screen_check.h"

namespace {

using testing_support::ShowsScreen;

// The program on a fresh machine, run until it ends or waits for a key the script lacks.
class Program {
 public:
  explicit Program(pc::MachineConfig config = pc::MachineConfig()) : rig(config) { app::UnitStartups(); }

  // Keys by name; "text:abc" types characters; "pause" ends a batch of type-ahead (the
  // "Press any key" waits discard whatever else was typed ahead of their key).
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      if (k == "pause") {
        rig.host.Pause(100);
      } else if (k.rfind("text:", 0) == 0) {
        rig.host.Text(k.substr(5));
      } else {
        ASSERT_TRUE(rig.host.KeyByName(k)) << k;
      }
    }
  }

  // Past the title to the main menu, then W.
  void OpenCalculator() { Keys({"Enter", "pause", "text:w"}); }

  // Each value's characters, and Enter when it is shorter than the field.
  void Type(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
      Keys({"text:" + v});
      if (v.size() < 3) Keys({"Enter"});
    }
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

  std::string Text(int row, int col, std::size_t width) const {
    return rig.RowText(row, col, static_cast<int>(width));
  }

  // Every cell of a run of text in one attribute.
  ::testing::AssertionResult ShowsText(int row, int col, const std::string& text, uint8_t attr) const {
    const std::string shown = Text(row, col, text.size());
    if (shown != text) {
      return ::testing::AssertionFailure() << "row " << row << " column " << col << " shows \"" << shown
                                           << "\", expected \"" << text << "\"";
    }
    for (int c = col; c < col + static_cast<int>(text.size()); ++c) {
      if (rig.AttrAt(row, c) != attr) {
        return ::testing::AssertionFailure() << "row " << row << " column " << c << " has attribute 0x" << std::hex
                                             << int(rig.AttrAt(row, c)) << ", expected 0x" << int(attr);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Tones of the bell's frequency, each checked to last the bell's 25 ms.
  int Bells() const {
    int n = 0;
    const auto& tones = rig.host.tones;
    for (std::size_t i = 0; i < tones.size(); ++i) {
      if (tones[i].hz != 1000) continue;
      ++n;
      EXPECT_TRUE(i + 1 < tones.size() && tones[i + 1].hz == 0 && tones[i + 1].at - tones[i].at == 25);
    }
    return n;
  }

  pc::headless::Rig rig;
};

constexpr int kInputCol1 = 67;
constexpr int kAverageCol = 33;

// Screen row and column of input n (1: the first level, 2..6: the averages).
std::pair<int, int> InputCell(int n) { return n == 1 ? std::pair{6, kInputCol1} : std::pair{12 + 2 * (n - 2), kAverageCol}; }

// Row of LevelMark n on the form.
int MarkRow(int n) { return n == 1 ? 7 : 13 + 2 * (n - 2); }

std::string RightAligned(int64_t value, std::size_t width) {
  std::string s = std::to_string(value);
  return std::string(width - s.size(), ' ') + s;
}

struct Case {
  const char* name;
  std::vector<std::string> typed;        // first level, averages 2..6
  std::array<int16_t, 6> held;           // the inputs after the zero cascade
  std::array<int64_t, 6> totals;
  int64_t downline;
  int paid;                              // levels paid; the mark painted
  const char* rowThirteen;               // nullptr: the range panel covers it
  std::array<double, 3> pay;             // upfront, monthly, annual
  std::array<const char*, 3> shown;      // the three result fields; empty when out of range
  std::vector<std::pair<int, std::string>> narrative;  // empty: the explanatory text
};

const std::vector<std::pair<int, std::string>> kWorkedNarrative = {
    {5, "If you enroll 6 people that enroll an average"},
    {6, "of 2 each, the total on level 2 will be 12."},
    {8, "If people on the second level enroll an average of 2"},
    {9, "people, the total on level 3 will be 24."},
    {11, "If people on the third level enroll an average of 2"},
    {12, "people, the total on level 4 will be 48."},
    {14, "If people on the fourth level enroll an average of 2"},
    {15, "people, the total on level 5 will be 96."},
    {17, "If people on the fifth level enroll an average of 2"},
    {18, "people, the total on level 6 will be 192."},
    {22, "Total number in the downline:       378"},
};

const std::vector<Case> kCases = {
    {"worked example", {"6", "2", "2", "2", "2", "2"}, {6, 2, 2, 2, 2, 2}, {6, 12, 24, 48, 96, 192}, 378, 6,
     " Commissions paid to sixth level.", {3780, 378, 4536}, {"     3780", "      378", "     4536"},
     kWorkedNarrative},
    {"no first level", {"0", "5", "5", "5", "5", "5"}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0, 0,
     "   No commissions paid.", {0, 0, 0}, {"        0", "        0", "        0"}, {}},
    {"negative first level", {"-5", "3", "4", "5", "6", "7"}, {-5, 3, 4, 5, 6, 7},
     {-5, -15, -60, -300, -1800, -12600}, -14780, 0, "   No commissions paid.", {0, 0, 0},
     {"        0", "        0", "        0"}, {}},
    {"one level paid", {"1", "10", "10", "10", "10", "10"}, {1, 10, 10, 10, 10, 10},
     {1, 10, 100, 1000, 10000, 100000}, 111111, 1, " Commissions paid to first level.", {10, 1, 12},
     {"       10", "        1", "       12"},
     {{5, "If you enroll 1 person that enrolls an average"},
      {6, "of 10 each, the total on level 2 will be 10."},
      {18, "people, the total on level 6 will be 100000."},
      {22, "Total number in the downline:    111111"}}},
    {"cascade from level 3", {"4", "3", "0", "7", "7", "7"}, {4, 3, 0, 0, 0, 0}, {4, 12, 0, 0, 0, 0}, 16, 4,
     " Commissions paid to forth level.", {160, 16, 192}, {"      160", "       16", "      192"},
     {{6, "of 3 each, the total on level 2 will be 12."},
      {8, "If people on the second level enroll an average of 0"},
      {9, "people, the total on level 3 will be 0."},
      {11, "If people on the third level enroll an average of 0"},
      {12, "people, the total on level 4 will be 0."},
      {17, "If people on the fifth level enroll an average of 0"},
      {18, "people, the total on level 6 will be 0."},
      {22, "Total number in the downline:        16"}}},
    {"single persons", {"1", "1", "1", "1", "1", "1"}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 6, 1,
     " Commissions paid to first level.", {10, 1, 12}, {"       10", "        1", "       12"},
     {{5, "If you enroll 1 person that enrolls an average"},
      {6, "of 1 each, the total on level 2 will be 1."},
      {9, "person, the total on level 3 will be 1."},
      {12, "person, the total on level 4 will be 1."},
      {15, "person, the total on level 5 will be 1."},
      {18, "person, the total on level 6 will be 1."},
      {22, "Total number in the downline:         6"}}},
    {"eight first-level", {"8", "2", "2", "2", "2", "2"}, {8, 2, 2, 2, 2, 2}, {8, 16, 32, 64, 128, 256}, 504, 6,
     " Commissions paid to sixth level.", {5040, 504, 6048}, {"     5040", "      504", "     6048"},
     {{5, "If you enroll 8 people that enroll an average"}, {22, "Total number in the downline:       504"}}},
    {"out of range", {"6", "28", "28", "28", "28", "28"}, {6, 28, 28, 28, 28, 28},
     {6, 168, 4704, 131712, 3687936, 103262208}, 107086734, 6, nullptr, {1070867340, 107086734, 1285040808},
     {"", "", ""}, {}},
    // Beyond 32 bits: wrapped figures would pass the range check and invent commissions.
    {"upfront beyond 32 bits", {"6", "38", "38", "38", "38", "38"}, {6, 38, 38, 38, 38, 38},
     {6, 228, 8664, 329232, 12510816, 475411008}, 488259954, 6, nullptr, {4882599540, 488259954, 5859119448},
     {"", "", ""}, {}},
    // Only level 1 is paid, so the results are in range while the unpaid levels need 50 bits.
    {"levels beyond 32 bits", {"1", "999", "999", "999", "999", "999"}, {1, 999, 999, 999, 999, 999},
     {1, 999, 998001, 997002999, 996005996001, 995009990004999}, 996006994003000, 1,
     " Commissions paid to first level.", {10, 1, 12}, {"       10", "        1", "       12"},
     {{12, "people, the total on level 4 will be 997002999."},
      {15, "people, the total on level 5 will be 996005996001."},
      {18, "people, the total on level 6 will be 995009990004999."},
      {22, "Total number in the downline: 996006994003000"}}},
    {"every level at its widest", {"999", "999", "999", "999", "999", "999"}, {999, 999, 999, 999, 999, 999},
     {999, 998001, 997002999, 996005996001, 995009990004999, 994014980014994001}, 995010987008997000, 6, nullptr,
     {9950109870089970000.0, 995010987008997000.0, 11940131844107964000.0}, {"", "", ""}, {}},
};

// One calculation so far unless told otherwise: its bell is the only tone.
void CheckResults(const Program& p, const Case& c, int bells = 1) {
  EXPECT_EQ(app::Unit().FirstLevelCount, c.held[0]);
  for (std::size_t n = 1; n <= 6; ++n) {
    if (n >= 2) {
      EXPECT_EQ(app::Unit().LevelAverage[n], c.held[n - 1]) << "level " << n;
    }
    EXPECT_EQ(app::Unit().LevelTotal[n], c.totals[n - 1]) << "level " << n;
  }
  EXPECT_EQ(app::Unit().DownlineTotal, static_cast<double>(c.downline));
  EXPECT_EQ(app::PaidLevels(app::Unit().FirstLevelCount), c.paid);
  // Near 2^63 the amounts are doubles of the 64-bit sum; a ten-fold in 64 bits would wrap.
  EXPECT_DOUBLE_EQ(app::Unit().UpfrontPay, c.pay[0]);
  EXPECT_DOUBLE_EQ(app::Unit().MonthlyPay, c.pay[1]);
  EXPECT_DOUBLE_EQ(app::Unit().AnnualPay, c.pay[2]);

  // The red rule under the deepest paid level, and no other.
  for (int n = 1; n <= 6; ++n) {
    if (n == c.paid) {
      EXPECT_TRUE(ShowsScreen(p.rig, "LevelMark" + std::to_string(n)));
    } else {
      EXPECT_EQ(p.rig.CharAt(MarkRow(n), 21), ' ') << "mark " << n;
    }
  }

  const bool inRange = c.rowThirteen != nullptr;
  if (inRange) {
    EXPECT_TRUE(p.ShowsText(13, 42, c.rowThirteen, 0x04));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(p.ShowsText(17 + 2 * static_cast<int>(i), 64, c.shown[i], 0x1F));
    EXPECT_FALSE(ShowsScreen(p.rig, "RangeExceededPanel"));
  } else {
    EXPECT_TRUE(ShowsScreen(p.rig, "RangeExceededPanel"));
    EXPECT_EQ(p.Text(17, 46, 26), "Parameters exceed the nine");
    EXPECT_EQ(p.Text(18, 46, 26), "digit output range of this");
    EXPECT_EQ(p.Text(19, 46, 11), "calculator.");
  }
  // In range the inputs are shown again in bright white on black, as the cascade left them;
  // otherwise they stay as the READ left them, in the form's colour.
  for (int n = 1; n <= 6; ++n) {
    const auto [row, col] = InputCell(n);
    EXPECT_TRUE(p.ShowsText(row, col, RightAligned(c.held[static_cast<std::size_t>(n - 1)], 3), inRange ? 0x0F : 0x1F))
        << "input " << n;
  }
  EXPECT_EQ(p.Bells(), bells);
  EXPECT_TRUE(ShowsScreen(p.rig, "HintAnyKey"));
  EXPECT_EQ(sayget4::Unit().GetCount[1], inRange ? 9 : 0);
}

void CheckSecondPage(const Program& p, const Case& c) {
  EXPECT_TRUE(ShowsScreen(p.rig, "HintAnyKey"));
  if (!c.narrative.empty()) {
    EXPECT_EQ(p.Text(3, 21, 40), "WHAT-IF COMMISSION PROJECTION CALCULATOR");
    EXPECT_EQ(p.rig.AttrAt(3, 21), testing_support::Painted(0x0A));
    for (const auto& [row, text] : c.narrative) {
      EXPECT_TRUE(p.ShowsText(row, 21, text, 0x0F));
      EXPECT_EQ(p.rig.CharAt(row, 21 + static_cast<int>(text.size())), ' ') << "row " << row;
    }
    return;
  }
  EXPECT_TRUE(p.ShowsText(6, 21, "Explanatory text will appear on this screen when at", 0x0F));
  EXPECT_TRUE(p.ShowsText(7, 21, "least one subscriber is obtained and if parameters do", 0x0F));
  EXPECT_TRUE(p.ShowsText(8, 21, "not exceed limits of calculator.", 0x0F));
  EXPECT_EQ(p.Text(3, 21, 58), std::string(58, ' '));
  EXPECT_EQ(p.Text(9, 21, 58), std::string(58, ' '));
}

// Back at the main menu, on "What-if?", with the calculator's notes page.
void CheckBackAtTheMenu(const Program& p) {
  EXPECT_TRUE(ShowsScreen(p.rig, "CalculatorNotesPage"));
  EXPECT_TRUE(ShowsScreen(p.rig, "HintArrowsEnter"));
  EXPECT_EQ(menu::Unit().MenuChoice, 8);
  EXPECT_EQ(p.rig.AttrAt(10, 4), 0x4F);
  EXPECT_EQ(p.rig.AttrAt(3, 4), 0x0B);
  EXPECT_EQ(p.Text(1, 4, 16), "  QUILLSTREAM LA");
  EXPECT_EQ(sayget4::Unit().GetCount[1], 0);
  EXPECT_TRUE(app::Unit().ShowCalculatorForm);
}

TEST(Calculator, AcceptanceCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      Program p;
      p.OpenCalculator();
      p.Type(c.typed);
      ASSERT_FALSE(p.Run().has_value());
      CheckResults(p, c);
    }
    {
      Program p;
      p.OpenCalculator();
      p.Type(c.typed);
      p.Keys({"pause", "Space"});
      ASSERT_FALSE(p.Run().has_value());
      CheckSecondPage(p, c);
    }
    {
      Program p;
      p.OpenCalculator();
      p.Type(c.typed);
      p.Keys({"pause", "Space", "pause", "F1"});
      ASSERT_FALSE(p.Run().has_value());
      CheckBackAtTheMenu(p);
    }
  }
}

TEST(Calculator, TheEmptyFormWaitsForTheFirstValue) {
  Program p;
  p.OpenCalculator();
  ASSERT_FALSE(p.Run().has_value());
  EXPECT_TRUE(ShowsScreen(p.rig, "MenuBoxInactive"));
  EXPECT_TRUE(ShowsScreen(p.rig, "HintEnterValues"));
  EXPECT_FALSE(app::Unit().ShowCalculatorForm);
  // The field being edited in bright white on magenta, the others bright white on blue.
  EXPECT_TRUE(p.ShowsText(6, kInputCol1, "  0", 0x5F));
  for (int n = 2; n <= 6; ++n) {
    const auto [row, col] = InputCell(n);
    EXPECT_TRUE(p.ShowsText(row, col, "  0", 0x1F)) << n;
  }
  EXPECT_EQ(p.Text(17, 64, 9), "_________");
}

TEST(Calculator, MonochromeDisplay) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::MDA;
  {
    Program p(config);
    p.OpenCalculator();
    p.Type({"6", "2"});
    ASSERT_FALSE(p.Run().has_value());
    // The form layer's defaults: every field in reverse video, the edited one too; the
    // presentation paints in the toolkit's monochrome mode.
    EXPECT_TRUE(screen::Unit().InverseHighlight);
    EXPECT_TRUE(p.ShowsText(6, kInputCol1, "  6", 0x70));
    EXPECT_TRUE(p.ShowsText(12, kAverageCol, "  2", 0x70));
    EXPECT_TRUE(p.ShowsText(14, kAverageCol, "  0", 0x70));
  }
  const Case& worked = kCases[0];
  Program p(config);
  p.OpenCalculator();
  p.Type(worked.typed);
  ASSERT_FALSE(p.Run().has_value());
  CheckResults(p, worked);
  Program q(config);
  q.OpenCalculator();
  q.Type(worked.typed);
  q.Keys({"pause", "Enter"});
  ASSERT_FALSE(q.Run().has_value());
  CheckSecondPage(q, worked);
}

// However the READ ends, the calculation runs with what the variables then hold: the field
// being edited is stored, the ones not reached keep their values.
TEST(Calculator, WaysTheReadEnds) {
  struct Way {
    std::vector<std::string> keys;
    int8_t exitCode;
    std::array<int64_t, 6> totals;
  };
  const std::vector<Way> ways = {
      {{"text:8", "Enter", "text:3", "Enter", "Enter", "Enter", "Enter", "Enter"}, 0, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Enter", "text:3", "PgDn"}, -1, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Enter", "text:3", "PgUp"}, -2, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Enter", "text:3", "Esc"}, 2, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Enter", "text:3", "Ctrl-W"}, 0, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Enter", "text:3", "Ctrl-Q"}, 1, {8, 24, 0, 0, 0, 0}},
      {{"text:8", "Up"}, -2, {8, 0, 0, 0, 0, 0}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.keys.back());
    Program p;
    p.OpenCalculator();
    p.Keys(w.keys);
    ASSERT_FALSE(p.Run().has_value());
    EXPECT_EQ(sayget4::Unit().SGExitCode, w.exitCode);
    for (std::size_t n = 1; n <= 6; ++n) EXPECT_EQ(app::Unit().LevelTotal[n], w.totals[n - 1]) << n;
    const int64_t downline = w.totals[0] + w.totals[1];
    EXPECT_EQ(app::Unit().UpfrontPay, 10.0 * static_cast<double>(downline));
    EXPECT_TRUE(p.ShowsText(19, 64, RightAligned(downline, 9), 0x1F));
    EXPECT_TRUE(p.ShowsText(13, 42, " Commissions paid to sixth level.", 0x04));
  }
}

// The inputs survive to the next run as the cascade left them; the results do not.
TEST(Calculator, InputsPersistToTheNextRun) {
  Program p;
  p.OpenCalculator();
  p.Type({"4", "3", "0", "7", "7", "7"});
  p.Keys({"pause", "Space", "pause", "Space", "pause", "text:w"});
  ASSERT_FALSE(p.Run().has_value());
  EXPECT_TRUE(ShowsScreen(p.rig, "MenuBoxInactive"));
  EXPECT_TRUE(p.ShowsText(6, kInputCol1, "  4", 0x5F));
  const std::array<const char*, 5> averages = {"  3", "  0", "  0", "  0", "  0"};
  for (int n = 2; n <= 6; ++n) {
    const auto [row, col] = InputCell(n);
    EXPECT_TRUE(p.ShowsText(row, col, averages[static_cast<std::size_t>(n - 2)], 0x1F)) << n;
  }
  EXPECT_EQ(p.Text(17, 64, 9), "_________");  // the form is empty of results again

  Program q;
  q.OpenCalculator();
  q.Type({"4", "3", "0", "7", "7", "7"});
  q.Keys({"pause", "Space", "pause", "Space", "pause", "text:w", "Enter", "Enter", "Enter", "Enter", "Enter",
          "Enter"});
  ASSERT_FALSE(q.Run().has_value());
  CheckResults(q, kCases[4], 2);
}

TEST(Calculator, MovingAwayAndBackShowsTheEmptyFormAgain) {
  Program p;
  p.OpenCalculator();
  p.Type(kCases[0].typed);
  p.Keys({"pause", "Space", "pause", "Space", "pause", "Down", "Up"});
  ASSERT_FALSE(p.Run().has_value());
  EXPECT_TRUE(ShowsScreen(p.rig, "CalculatorForm"));
  EXPECT_TRUE(ShowsScreen(p.rig, "HintArrowsEnter"));
  EXPECT_EQ(menu::Unit().MenuChoice, 8);
}

TEST(Calculator, ChosenWithEnterOnTheHighlight) {
  Program p;
  p.Keys({"Enter", "pause", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
  p.Type(kCases[0].typed);
  p.Keys({"pause", "Space", "pause", "Space"});
  ASSERT_FALSE(p.Run().has_value());
  CheckBackAtTheMenu(p);
  EXPECT_EQ(app::Unit().UpfrontPay, 3780);
}

// Level totals set from outside the form can go beyond what 64 bits hold: the results are then
// refused as out of range instead of showing wrapped figures.
TEST(Calculator, TotalsBeyondSixtyFourBitsAreOutOfRange) {
  EXPECT_FALSE(app::Calculate(32767, {0, 0, 32767, 32767, 32767, 32767, 32767}).inRange);
  // The same averages, but five levels unpaid and within 64 bits.
  const app::CalculatorFigures figures = app::Calculate(1, {0, 0, 32767, 32767, 32767, 32767, 2});
  EXPECT_TRUE(figures.inRange);
  EXPECT_EQ(figures.levelTotal[6], 2 * 32767LL * 32767 * 32767 * 32767);
  EXPECT_EQ(figures.upfront, 10);
}

}  // namespace
