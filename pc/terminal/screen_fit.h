// Where the PC screen sits in the terminal: centred in a larger one; in one a row short, all
// its rows but one, the top row unless a message holds it.
#pragma once

#include <cstdint>

namespace pc::terminal {

struct ScreenFit {
  bool fits = false;  // false: the terminal shows the too-small notice
  int rows = 0;       // the PC screen's
  int top = 0;        // the terminal row of the first row shown, counted from 0
  int left = 0;       // the terminal column of column 0
  int hidden = -1;    // the PC row left out (from 0); -1: every row shows

  int TermRow(int pcRow) const;   // -1: the row is left out
  int PcRow(int termRow) const;   // -1: no PC row there
  bool operator==(const ScreenFit&) const = default;
};

// The least terminal the screen fits in: one row short of it, 80 columns.
int LeastRows(int screenRows);

// messageRows as the machine marks them (bit r: PC row r carries a message).
ScreenFit FitScreen(int screenRows, uint64_t messageRows, int termRows, int termCols);

}  // namespace pc::terminal
