// The What-if? commission calculator: six inputs read through the form unit, the size of every
// level of the downline, the commissions of the plan and a narrative that spells them out.
// The plan pays $10 once and $1 a month for every person on each paid level; as many levels are
// paid as the user has first-level subscribers, at most six.
#pragma once

#include <array>
#include <cstdint>

#include "app/app_state.h"

namespace app {

// The money amounts must stay below this to fit the nine-character result fields.
inline constexpr double OutputLimit = 999999999.0;

// Levels paid: the first level's count from 1 to 6, 6 above that, 0 when it is 0 or less.
int PaidLevels(int16_t firstLevelCount);

// The start-up's zeroing of the averages, the level totals and the upfront pay.
void ZeroCalculator();

// The six integer inputs of width 3, in order; each is painted as it is defined.
void DefineCalculatorGets();

// What one calculation gives: the averages after the zero cascade, the level totals, the
// downline and the money amounts.
struct CalculatorFigures {
  std::array<int16_t, 7> levelAverage{};  // levels 2..6
  // Level sizes in 64 bits: a three-character input on every level reaches 999^6, far beyond
  // 32 bits, and the narrative prints them as they are.
  std::array<int64_t, 7> levelTotal{};    // levels 1..6
  int64_t downline = 0;                   // the sum of the six levels, exact
  double downlineTotal = 0;               // the same as a real
  int paidLevels = 0;
  double upfront = 0, monthly = 0, annual = 0;
  // The results may be shown: the money amounts fit the result fields and every level total
  // was formed exactly (inputs the form can take always are; only values set from outside the
  // form, far beyond three characters, could overflow 64 bits).
  bool inRange = false;
};

// The steps after the READ over the six inputs (levelAverage[2..6]): the zero cascade, the
// level totals, the downline and the money amounts.
CalculatorFigures Calculate(int16_t firstLevelCount, const std::array<int16_t, 7>& levelAverage);

// The data entry, the results (or the range panel), a key, then the narrative (or the
// explanatory text).
void RunCalculator();
// A key, the shown fields discarded, and the main screen with the calculator's notes page.
void CloseCalculator();

}  // namespace app
