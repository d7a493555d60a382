// lantern --what-if FIRST A2 A3 A4 A5 A6 [--json]: the What-if? calculator without a
// terminal. The six values go through the same calculation as the form's, and the answer is
// what the screen would show: the level totals, the downline, the paid levels and the three
// money amounts, or "out of range" exactly where the screen shows the range panel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The six values as the form holds them, and how to print the answer.
struct WhatIfRequest {
  int16_t first = 0;
  int16_t averages[5] = {};  // levels 2..6
  bool json = false;
};

// One calculation's answer, as the screen would show it.
struct WhatIfAnswer {
  int16_t first = 0;
  int16_t averages[5] = {};   // levels 2..6 after the zero cascade
  int64_t levels[6] = {};     // levels 1..6
  int64_t downline = 0;
  int paidLevels = 0;
  bool inRange = false;       // false: the screen shows the range panel
  double upfront = 0, monthly = 0, annual = 0;
};

// True when the command line asks for the calculator: some argument is --what-if.
bool WantsWhatIf(int argc, const char* const* argv);

// The arguments after the program's name. False with a one-line reason for a wrong count of
// numbers, a word that is not a whole number, a value the three-character fields cannot hold
// (outside -99..999), or an argument the command does not take.
bool ParseWhatIf(const std::vector<std::string_view>& args, WhatIfRequest& request, std::string& error);

// Runs the calculator's own calculation over the request; no program is needed for it.
WhatIfAnswer AnswerWhatIf(const WhatIfRequest& request);

std::string WhatIfText(const WhatIfAnswer& answer);
std::string WhatIfJson(const WhatIfAnswer& answer);

// The whole command: 0 with the answer on out, 2 with the reason on err for a bad command
// line, 74 when out cannot take the answer.
int WhatIfCommand(int argc, const char* const* argv, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace app
