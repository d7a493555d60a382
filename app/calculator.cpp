#include "app/calculator.h"

#include <string>
#include <string_view>

#include "app/presentation.h"
#include "console/color_stack.h"
#include "console/console_layer.h"
#include "pc/console.h"
#include "sayget4/sayget4.h"
#include "screen/painter.h"
#include "screens/catalogue.h"

namespace app {

int16_t FirstLevelCount = 0;
std::array<int16_t, 7> LevelAverage{};
std::array<int64_t, 7> LevelTotal{};
double DownlineTotal = 0;
double UpfrontPay = 0;
double MonthlyPay = 0;
double AnnualPay = 0;

namespace {

constexpr uint8_t kInputRow1 = 6;
constexpr uint8_t kInputCol1 = 67;
constexpr uint8_t kAverageCol = 33;
constexpr uint8_t kInputWidth = 3;
constexpr uint8_t kResultCol = 64;
constexpr uint8_t kResultWidth = 9;
constexpr int kTextCol = 21;

constexpr std::array<screen::ScreenRecord, 7> kLevelMarks = {
    nullptr,           screens::LevelMark1, screens::LevelMark2, screens::LevelMark3,
    screens::LevelMark4, screens::LevelMark5, screens::LevelMark6};
constexpr std::array<const char*, 7> kOrdinals = {"", "first", "second", "third", "forth", "fifth", "sixth"};

// The sum of the six levels as it was formed; the narrative prints it, since the double of a
// sum beyond 2^53 is no longer the exact count.
int64_t downlineCount = 0;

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
void ZeroCascade() {
  if (FirstLevelCount == 0) {
    for (int n = 2; n <= 6; ++n) LevelAverage[static_cast<std::size_t>(n)] = 0;
  }
  for (int level = 2; level <= 5; ++level) {
    if (LevelAverage[static_cast<std::size_t>(level)] != 0) continue;
    for (int n = level + 1; n <= 6; ++n) LevelAverage[static_cast<std::size_t>(n)] = 0;
  }
}

void ShowRowThirteen() {
  pc::ConsoleAttr() = 0x04;
  pc::GotoXY(42, 13);
  if (FirstLevelCount >= 1) {
    pc::Write(std::string(" Commissions paid to ") + kOrdinals[static_cast<std::size_t>(PaidLevels())] +
              " level.");
  } else {
    pc::Write("   No commissions paid.");
  }
}

void ShowResults() {
  sayget4::SayGet(kResultCol, 17, "", &UpfrontPay, sayget4::kReal, kResultWidth, 0);
  sayget4::SayGet(kResultCol, 19, "", &MonthlyPay, sayget4::kReal, kResultWidth, 0);
  sayget4::SayGet(kResultCol, 21, "", &AnnualPay, sayget4::kReal, kResultWidth, 0);
  // The inputs again in bright white on black: no longer looking like entry fields.
  console::PushColors();
  console::SetColors(15, 0, 0, 0);
  DefineCalculatorGets();
  console::PopColors();
}

void ShowNarrative() {
  screen::PaintScreen(screens::NarrativePage);
  WriteAt(kTextCol, 5, "If you enroll " + Number(FirstLevelCount) + " " + Person(FirstLevelCount) + " that " +
                           Enroll(FirstLevelCount) + " an average");
  WriteAt(kTextCol, 6,
          "of " + Number(LevelAverage[2]) + " each, the total on level 2 will be " + Number(LevelTotal[2]) + ".");
  constexpr std::array<const char*, 7> kAbove = {"", "", "", "second", "third", "fourth", "fifth"};
  for (int level = 3; level <= 6; ++level) {
    const auto n = static_cast<std::size_t>(level);
    const int row = 8 + 3 * (level - 3);
    WriteAt(kTextCol, row,
            std::string("If people on the ") + kAbove[n] + " level enroll an average of " + Number(LevelAverage[n]));
    WriteAt(kTextCol, row + 1,
            Person(LevelAverage[n]) + ", the total on level " + Number(level) + " will be " + Number(LevelTotal[n]) +
                ".");
  }
  std::string downline = Number(downlineCount);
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

int PaidLevels() {
  if (FirstLevelCount <= 0) return 0;
  return FirstLevelCount > 6 ? 6 : FirstLevelCount;
}

int64_t DownlineCount() { return downlineCount; }

void ZeroCalculator() {
  LevelAverage.fill(0);
  LevelTotal.fill(0);
  UpfrontPay = 0;
}

void DefineCalculatorGets() {
  sayget4::SayGet(kInputCol1, kInputRow1, "", &FirstLevelCount, sayget4::kInteger, kInputWidth, 0);
  for (int level = 2; level <= 6; ++level) {
    sayget4::SayGet(kAverageCol, AverageRow(level), "", &LevelAverage[static_cast<std::size_t>(level)],
                    sayget4::kInteger, kInputWidth, 0);
  }
}

bool Calculate() {
  ZeroCascade();
  bool exact = true;
  LevelTotal[1] = FirstLevelCount;
  for (std::size_t n = 2; n <= 6; ++n) {
    exact &= !__builtin_mul_overflow(LevelTotal[n - 1], int64_t{LevelAverage[n]}, &LevelTotal[n]);
  }
  int64_t downline = 0;
  int64_t paid = 0;
  for (std::size_t n = 1; n <= 6; ++n) {
    exact &= !__builtin_add_overflow(downline, LevelTotal[n], &downline);
    if (static_cast<int>(n) <= PaidLevels()) exact &= !__builtin_add_overflow(paid, LevelTotal[n], &paid);
  }
  downlineCount = downline;
  DownlineTotal = static_cast<double>(downline);
  // Ten-fold in double: ten times a large 64-bit sum would overflow the integer.
  UpfrontPay = FirstLevelCount >= 1 ? 10.0 * static_cast<double>(paid) : 0.0;
  if (FirstLevelCount >= 1) {
    MonthlyPay = UpfrontPay / 10;
    AnnualPay = 12 * MonthlyPay;
  } else {
    MonthlyPay = 0;
    AnnualPay = 0;
  }
  return exact && UpfrontPay < OutputLimit && AnnualPay < OutputLimit && MonthlyPay >= 0;
}

void RunCalculator() {
  DefineCalculatorGets();
  // However the READ ends, the calculation runs with the values the variables then hold.
  sayget4::ReadGets();
  const bool inRange = Calculate();
  if (FirstLevelCount >= 1) screen::PaintScreen(kLevelMarks[static_cast<std::size_t>(PaidLevels())]);
  ShowRowThirteen();
  console::SetColors(15, 1, 15, 1);
  console::SoundBell();
  if (inRange) {
    ShowResults();
  } else {
    screen::PaintScreen(screens::RangeExceededPanel);
  }
  screen::PaintScreen(screens::HintAnyKey);
  console::WaitForKey("");
  pc::ConsoleAttr() = 0x0F;
  if (FirstLevelCount >= 1 && inRange) {
    ShowNarrative();
  } else {
    ShowExplanatoryText();
  }
}

void CloseCalculator() {
  screen::PaintScreen(screens::HintAnyKey);
  console::WaitForKey("");
  sayget4::ClearGets();
  screen::PaintScreen(screens::MainScreen);
  screen::PaintScreen(screens::HintAnyKey);
  screen::PaintScreen(screens::MenuBox);
  DrawBanner();
  screen::PaintScreen(screens::CalculatorNotesPage);
}

}  // namespace app
