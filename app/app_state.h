// The presentation's state: whether the What-if? item shows the empty form, and the
// calculator's inputs and the figures it last showed, which the form's fields are bound to.
// One value per program, held by its machine.
#pragma once

#include <array>
#include <cstdint>

namespace app {

struct KioskSession;

struct AppState {
  // Whether highlighting "What-if?" paints the empty calculator form.
  bool ShowCalculatorForm = false;

  // The inputs keep their values from one run to the next, so the form shows the last ones.
  int16_t FirstLevelCount = 0;              // subscribers the user enrolls himself (level 1)
  std::array<int16_t, 7> LevelAverage{};    // levels 2..6: average enrolled by each person above
  // The figures of the last calculation, as the results and the narrative show them.
  std::array<int64_t, 7> LevelTotal{};      // levels 1..6
  double DownlineTotal = 0;                 // the sum of the six levels
  double UpfrontPay = 0;                    // one-time commission
  double MonthlyPay = 0;
  double AnnualPay = 0;
  int64_t DownlineCount = 0;                // the same sum, exact beyond 2^53

  // The calculator's sequence runs (its fields, results and narrative): the keys are its own.
  bool whatIfRunning = false;
  // The booth's run this program is part of (kiosk.h), which outlives every start; none
  // outside a kiosk.
  KioskSession* kiosk = nullptr;
};

// The running program's state of the presentation.
AppState& Unit();

}  // namespace app
