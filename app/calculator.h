// The What-if? commission calculator: six inputs read through the form unit, the size of every
// level of the downline, the commissions of the plan and a narrative that spells them out.
// The plan pays $10 once and $1 a month for every person on each paid level; as many levels are
// paid as the user has first-level subscribers, at most six.
#pragma once

#include <array>
#include <cstdint>

namespace app {

// The inputs keep their values from one run to the next, so the form shows the last ones.
extern int16_t FirstLevelCount;              // subscribers the user enrolls himself (level 1)
extern std::array<int16_t, 7> LevelAverage;  // levels 2..6: average enrolled by each person above
// Level sizes in 64 bits: a three-character input on every level reaches 999^6, far beyond 32
// bits, and the narrative prints them as they are.
extern std::array<int64_t, 7> LevelTotal;    // levels 1..6
extern double DownlineTotal;                 // the sum of the six levels
extern double UpfrontPay;                    // one-time commission
extern double MonthlyPay;
extern double AnnualPay;

// The money amounts must stay below this to fit the nine-character result fields.
inline constexpr double OutputLimit = 999999999.0;

// Levels paid: FirstLevelCount from 1 to 6, 6 above that, 0 when it is 0 or less.
int PaidLevels();

// The start-up's zeroing of the averages, the level totals and the upfront pay.
void ZeroCalculator();

// The six integer inputs of width 3, in order; each is painted as it is defined.
void DefineCalculatorGets();

// Steps after the READ: the zero cascade, the level totals, the downline and the money amounts.
// True when the results may be shown: the money amounts fit the result fields and every level
// total was formed exactly (inputs the form can take always are; only values set from outside
// the form, far beyond three characters, could overflow 64 bits).
bool Calculate();
// The sum of the six levels as Calculate formed it: exact where DownlineTotal, a double, no
// longer is (beyond 2^53).
int64_t DownlineCount();

// The data entry, the results (or the range panel), a key, then the narrative (or the
// explanatory text).
void RunCalculator();
// A key, the shown fields discarded, and the main screen with the calculator's notes page.
void CloseCalculator();

}  // namespace app
