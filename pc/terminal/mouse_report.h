// The terminal's mouse reports: the SGR form (Esc [ < button ; column ; row, then M for a
// press or m for a release) that modes 1000 and 1006 ask for, and the older X10 form
// (Esc [ M and three bytes, each value plus 32) of terminals without 1006.
#pragma once

#include <optional>
#include <string_view>

namespace pc::terminal {

struct MouseReport {
  enum class Kind : unsigned char { Press, Release, Wheel, Other };
  Kind kind = Kind::Other;
  int button = 0;  // the PC's numbering: 0 left, 1 right, 2 middle
  int wheel = 0;   // notches: -1 up, 1 down
  int col = 1;     // terminal cells, counted from 1
  int row = 1;
};

// The parameters after "Esc [ <" up to the final byte, which is given apart. Nothing when they
// are no report.
std::optional<MouseReport> ParseSgrMouse(std::string_view params, char final);
// The three bytes after "Esc [ M".
MouseReport ParseX10Mouse(unsigned char button, unsigned char col, unsigned char row);

}  // namespace pc::terminal
