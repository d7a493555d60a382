/*
 * Takes six enrollment numbers from the form, works out the downline and the commissions, and
 * walks the user through the results page and the closing text. The form's fields are bound
 * straight to the program's AppState, so the READ leaves its values there. Calculate works on
 * copies and touches no shared state; KeepFigures then stores its figures, which has to happen
 * before the results or the narrative are painted. CloseCalculator runs after RunCalculator, since
 * it waits on the last page and then discards the fields.
 */
#include "app/calculator.h"

#include <string>
#include <string_view>

#include "app/presentation.h"
#include "app/topics.h"
#include "console/color_stack.h"
#include "console/console_layer.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/side_channel.h"
#include "sayget4/sayget4.h"
#include "screen/painter.h"
#include "screens/catalogue.h"

namespace app {

namespace {

constexpr uint8_t kInputRow1 = 6;
constexpr uint8_t kInputCol1 = 67;
constexpr uint8_t kAverageCol = 33;
constexpr uint8_t kInputWidth = 3;
constexpr uint8_t kResultCol = 64;
constexpr uint8_t kResultWidth = 9;
constexpr int kTextCol = 21;

// Indexed by the number of paid levels. Entry 0 is null and is not painted, because RunCalculator
// asks for a first level of at least 1, which gives an index from 1 to 6.
constexpr std::array<screen::ScreenRecord, 7> kLevelMarks = {
    nullptr,           screens::LevelMark1, screens::LevelMark2, screens::LevelMark3,
    screens::LevelMark4, screens::LevelMark5, screens::LevelMark6};
constexpr std::array<const char*, 7> kOrdinals = {"", "first", "second", "third", "forth", "fifth", "sixth"};

// Input row of level n (2..6) on the form.
uint8_t AverageRow(int level) { return static_cast<uint8_t>(12 + 2 * (level - 2)); }

std::string Person(int64_t n) { return n == 1 ? "person" : "people"; }
std::string Enroll(int64_t n) { return n == 1 ? "enrolls" : "enroll"; }
std::string Number(int64_t n) { return std::to_string(n); }

void WriteAt(int col, int row, std::string_view text) {
  pc::GotoXY(col, row);
  pc::Write(text);
}

// The zero cascade: a level nobody enrolls on ends the downline there.
void ZeroCascade(int16_t firstLevelCount, std::array<int16_t, 7>& levelAverage) {
  // With no first level there is nobody to enroll on any level below, so averages 3, 2, 4, 1, 1
  // all become 0.
  if (firstLevelCount == 0) {
    for (int n = 2; n <= 6; ++n) levelAverage[static_cast<std::size_t>(n)] = 0;
  }
  // Stops at 5 because level 6 has none below it. Averages 3, 0, 4, 5, 6 become 3, 0, 0, 0, 0.
  for (int level = 2; level <= 5; ++level) {
    if (levelAverage[static_cast<std::size_t>(level)] != 0) continue;
    for (int n = level + 1; n <= 6; ++n) levelAverage[static_cast<std::size_t>(n)] = 0;
  }
}

// The figures go where the form's result fields and the narrative read them.
void KeepFigures(const CalculatorFigures& figures) {
  AppState& s = Unit();
  // The averages come back after the cascade, so the form shows the zeroed ones now and on the
  // next run. FirstLevelCount is not written, as Calculate does not change it.
  s.LevelAverage = figures.levelAverage;
  s.LevelTotal = figures.levelTotal;
  s.DownlineCount = figures.downline;
  s.DownlineTotal = figures.downlineTotal;
  s.UpfrontPay = figures.upfront;
  s.MonthlyPay = figures.monthly;
  s.AnnualPay = figures.annual;
}

void ShowRowThirteen() {
  AppState& s = Unit();
  pc::ConsoleAttr() = 0x04;
  pc::GotoXY(42, 13);
  // Keeps the index into kOrdinals between 1 and 6; a count of 0 or below takes the other branch.
  if (s.FirstLevelCount >= 1) {
    pc::Write(std::string(" Commissions paid to ") + kOrdinals[static_cast<std::size_t>(PaidLevels(s.FirstLevelCount))] +
              " level.");
  } else {
    pc::Write("   No commissions paid.");
  }
}

// These fields are bound to the kept figures but no READ follows them: defining a field paints it,
// and that is all that is wanted here.
void ShowResults() {
  AppState& s = Unit();
  sayget4::SayGet(kResultCol, 17, "", &s.UpfrontPay, sayget4::kReal, kResultWidth, 0);
  sayget4::SayGet(kResultCol, 19, "", &s.MonthlyPay, sayget4::kReal, kResultWidth, 0);
  sayget4::SayGet(kResultCol, 21, "", &s.AnnualPay, sayget4::kReal, kResultWidth, 0);
  // The inputs again in bright white on black: no longer looking like entry fields.
  console::PushColors();
  console::SetColors(15, 0, 0, 0);
  // Defining the inputs a second time repaints them with their present values, including averages
  // the cascade has set to 0.
  DefineCalculatorGets();
  console::PopColors();
}

// Called only with a first level of at least 1 and figures in range, so the sentences have real
// numbers to tell.
void ShowNarrative() {
  AppState& s = Unit();
  screen::PaintScreen(screens::NarrativePage);
  WriteAt(kTextCol, 5, "If you enroll " + Number(s.FirstLevelCount) + " " + Person(s.FirstLevelCount) + " that " +
                           Enroll(s.FirstLevelCount) + " an average");
  WriteAt(kTextCol, 6,
          "of " + Number(s.LevelAverage[2]) + " each, the total on level 2 will be " + Number(s.LevelTotal[2]) + ".");
  // Indexed by the level being told, each entry names the level above it: level 3 is enrolled by
  // people on the "second".
  constexpr std::array<const char*, 7> kAbove = {"", "", "", "second", "third", "fourth", "fifth"};
  for (int level = 3; level <= 6; ++level) {
    const auto n = static_cast<std::size_t>(level);
    // Three rows to a level: levels 3 to 6 start on rows 8, 11, 14 and 17, each using two rows.
    const int row = 8 + 3 * (level - 3);
    WriteAt(kTextCol, row,
            std::string("If people on the ") + kAbove[n] + " level enroll an average of " + Number(s.LevelAverage[n]));
    WriteAt(kTextCol, row + 1,
            Person(s.LevelAverage[n]) + ", the total on level " + Number(level) + " will be " + Number(s.LevelTotal[n]) +
                ".");
  }
  std::string downline = Number(s.DownlineCount);
  // Right-aligns the number in nine characters, so 20 gets seven spaces before it. A longer number
  // is printed whole: unpaid levels count in the downline too, so it can outgrow the money limit.
  if (downline.size() < 9) downline.insert(0, 9 - downline.size(), ' ');
  WriteAt(kTextCol, 22, "Total number in the downline: " + downline);
}

void ShowExplanatoryText() {
  screen::PaintScreen(screens::BlankPanel);
  WriteAt(kTextCol, 6, "Explanatory text will appear on this screen when at");
  WriteAt(kTextCol, 7, "least one subscriber is obtained and if parameters do");
  WriteAt(kTextCol, 8, "not exceed limits of calculator.");
}

}  // namespace

AppState& Unit() { return pc::M().Unit<AppState>(pc::UnitSlot::App); }

int PaidLevels(int16_t firstLevelCount) {
  if (firstLevelCount <= 0) return 0;
  return firstLevelCount > 6 ? 6 : firstLevelCount;
}

// The first level's count is not touched here; ShowTitle sets it to 0 earlier in the same start.
void ZeroCalculator() {
  AppState& s = Unit();
  s.LevelAverage.fill(0);
  s.LevelTotal.fill(0);
  s.UpfrontPay = 0;
}

// Runs before the READ and again from ShowResults. The order, first level and then levels 2 to 6,
// must match the names in RunCalculator.
void DefineCalculatorGets() {
  AppState& s = Unit();
  sayget4::SayGet(kInputCol1, kInputRow1, "", &s.FirstLevelCount, sayget4::kInteger, kInputWidth, 0);
  for (int level = 2; level <= 6; ++level) {
    sayget4::SayGet(kAverageCol, AverageRow(level), "", &s.LevelAverage[static_cast<std::size_t>(level)],
                    sayget4::kInteger, kInputWidth, 0);
  }
}

// Each level is the one above times its average, and only the paid levels earn. First level 2 with
// averages 3, 2, 0, 5, 5 gives levels 2, 6, 12, 0, 0, 0 and a downline of 20; two levels are paid,
// so 8 people earn 80 upfront, 8 a month and 96 a year.
CalculatorFigures Calculate(int16_t firstLevelCount, const std::array<int16_t, 7>& levelAverage) {
  CalculatorFigures f;
  f.levelAverage = levelAverage;
  ZeroCascade(firstLevelCount, f.levelAverage);
  f.paidLevels = PaidLevels(firstLevelCount);
  bool exact = true;
  f.levelTotal[1] = firstLevelCount;
  for (std::size_t n = 2; n <= 6; ++n) {
    // The builtin returns true on overflow, and the &= keeps one failure remembered through all
    // later steps.
    exact &= !__builtin_mul_overflow(f.levelTotal[n - 1], int64_t{f.levelAverage[n]}, &f.levelTotal[n]);
  }
  int64_t paid = 0;
  for (std::size_t n = 1; n <= 6; ++n) {
    exact &= !__builtin_add_overflow(f.downline, f.levelTotal[n], &f.downline);
    if (static_cast<int>(n) <= f.paidLevels) exact &= !__builtin_add_overflow(paid, f.levelTotal[n], &paid);
  }
  f.downlineTotal = static_cast<double>(f.downline);
  // Ten-fold in double: ten times a large 64-bit sum would overflow the integer.
  f.upfront = firstLevelCount >= 1 ? 10.0 * static_cast<double>(paid) : 0.0;
  // Upfront is ten per paid person, so a tenth of it is the one per person due each month.
  if (firstLevelCount >= 1) {
    f.monthly = f.upfront / 10;
    f.annual = 12 * f.monthly;
  }
  // Annual is the larger amount and sets the limit: 83333333 paid people give 999999996 and pass,
  // one more gives 1000000008 and fails. The test on monthly turns away negative averages: first
  // level 2 with an average of -5 on level 2 pays for 2 - 10 = -8 people.
  f.inRange = exact && f.upfront < OutputLimit && f.annual < OutputLimit && f.monthly >= 0;
  return f;
}

void RunCalculator() {
  DefineCalculatorGets();
  // What the fields hold, for whoever cannot see the form's layout.
  static constexpr std::array<std::string_view, 6> kFieldNames = {
      "First level subscribers you enroll", "Average on level 2", "Average on level 3",
      "Average on level 4",                 "Average on level 5", "Average on level 6"};
  // Names go by position, so they follow the order in which DefineCalculatorGets defines the
  // fields. They are cleared again right after the READ.
  pc::NameFields(kFieldNames);
  // However the READ ends, the calculation runs with the values the variables then hold.
  sayget4::ReadGets();
  pc::NameFields({});
  AppState& s = Unit();
  const CalculatorFigures figures = Calculate(s.FirstLevelCount, s.LevelAverage);
  KeepFigures(figures);
  const bool inRange = figures.inRange;
  if (s.FirstLevelCount >= 1) screen::PaintScreen(kLevelMarks[static_cast<std::size_t>(figures.paidLevels)]);
  ShowRowThirteen();
  // ShowRowThirteen has left its own attribute set, so the colours are set anew before the
  // results.
  console::SetColors(15, 1, 15, 1);
  console::SoundBell();
  if (inRange) {
    ShowResults();
  } else {
    // The figures are kept in AppState even when out of range, but this panel takes the place of
    // the result fields.
    screen::PaintScreen(screens::RangeExceededPanel);
  }
  screen::PaintScreen(screens::HintAnyKey);
  if (inRange) {
    // The row that says how deep commissions go, and the Commissions box.
    pc::AnnouncePage("results", "What-if? results", {13, 38, 22, 77});
  } else {
    pc::AnnouncePage("range", "What-if? beyond the range", AreaOf(screens::RangeExceededPanel));
  }
  console::WaitForKey("");
  pc::ConsoleAttr() = 0x0F;
  // A first level of 0 can be in range, with all amounts 0: it shows results first and then the
  // explanatory text instead of a narrative.
  if (s.FirstLevelCount >= 1 && inRange) {
    ShowNarrative();
    pc::AnnouncePage("narrative", "What-if? narrative", AreaOf(screens::NarrativePage));
  } else {
    ShowExplanatoryText();
    pc::AnnouncePage("explanation", "What-if? explanation", AreaOf(screens::BlankPanel));
  }
}

void CloseCalculator() {
  screen::PaintScreen(screens::HintAnyKey);
  console::WaitForKey("");
  // The last page has been left by now, so the fields can go before the menu returns.
  sayget4::ClearGets();
  screen::PaintScreen(screens::MainScreen);
  screen::PaintScreen(screens::HintAnyKey);
  screen::PaintScreen(screens::MenuBox);
  DrawBanner();
  // This page stays up because RunWhatIf has lowered ShowCalculatorForm, which makes PreviewTopic
  // skip painting the form once.
  screen::PaintScreen(screens::CalculatorNotesPage);
  pc::AnnouncePage("notes", "What-if? notes", AreaOf(screens::CalculatorNotesPage));
}

}  // namespace app
