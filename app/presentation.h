// The presentation's main routine: start-up in its fixed order, the title, the main screen and
// the main menu loop, and the shutdown.
#pragma once

#include <array>
#include <cstdint>

namespace app {

// Whether highlighting "What-if?" paints the empty calculator form.
extern bool ShowCalculatorForm;

// The calculator's inputs and results; they keep their values from one run to the next.
extern int16_t FirstLevelCount;
extern std::array<int16_t, 7> LevelAverage;  // levels 2..6 used
extern std::array<int32_t, 7> LevelTotal;    // levels 1..6 used
extern double UpfrontPay;
extern double MonthlyPay;
extern double AnnualPay;

// The start-ups of the units below the application, in their order.
void UnitStartups();
void ShowTitle();
void DrawBanner();
// Title, main screen and the menu loop; ends the process with exit code 0.
void RunPresentation();
// The whole program, from the units' start-ups to the end of the process.
void Main();

}  // namespace app
