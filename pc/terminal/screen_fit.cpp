#include "pc/terminal/screen_fit.h"

namespace pc::terminal {

int ScreenFit::TermRow(int pcRow) const {
  if (!fits || pcRow < 0 || pcRow >= rows || pcRow == hidden) return -1;
  return top + pcRow - (hidden >= 0 && pcRow > hidden ? 1 : 0);
}

int ScreenFit::PcRow(int termRow) const {
  if (!fits || termRow < top) return -1;
  int row = termRow - top;
  if (hidden >= 0 && row >= hidden) ++row;
  return row < rows ? row : -1;
}

int LeastRows(int screenRows) { return screenRows > 1 ? screenRows - 1 : screenRows; }

ScreenFit FitScreen(int screenRows, uint64_t messageRows, int termRows, int termCols) {
  ScreenFit fit;
  fit.rows = screenRows;
  if (termCols < 80 || termRows < LeastRows(screenRows)) return fit;
  fit.fits = true;
  fit.left = (termCols - 80) / 2;
  if (termRows >= screenRows) {
    fit.top = (termRows - screenRows) / 2;
    return fit;
  }
  // The top row gives way (a title or banner, as a rule); when it carries a message, the first
  // row below that carries none does. The last row (the key hints, as a rule) always shows.
  fit.hidden = 0;
  for (int row = 0; row < screenRows - 1; ++row) {
    if ((messageRows >> row & 1) == 0) {
      fit.hidden = row;
      break;
    }
  }
  return fit;
}

}  // namespace pc::terminal
