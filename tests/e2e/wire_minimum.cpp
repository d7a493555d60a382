#include "tests/e2e/wire_minimum.h"

#include <algorithm>
#include <string>

namespace e2e {
namespace {

std::size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
std::size_t Cup(int row, int col) { return 4 + Digits(row + 1) + Digits(col + 1); }  // ESC [ r ; c H
std::size_t Hpa(int col) { return 3 + Digits(col + 1); }                               // ESC [ c G
std::size_t Cuf(int n) { return n == 1 ? 3 : 3 + Digits(n); }                          // ESC [ n C
std::size_t Ech(int n) { return 3 + Digits(n); }                                       // ESC [ n X
std::size_t Vpa(int row) { return 3 + Digits(row + 1); }                               // ESC [ r d

bool Blank(const Cell& cell) { return cell.text == " "; }

// What the pen shows, as far as the cells written so far tell.
struct Visible {
  int fg = -2;  // -2: not known yet
  int bg = -2;
  bool bold = false, blink = false, underline = false, reverse = false;
  int row = -1, col = -1;  // the cursor; -1: not known
};

class RowCounter {
 public:
  RowCounter(const std::vector<Cell>& before, const std::vector<Cell>& after, int cols, const WireTraits& traits,
             Visible& pen)
      : before_(before), after_(after), cols_(cols), traits_(traits), pen_(pen) {}

  std::size_t Count(int row) {
    row_ = row;
    std::size_t bytes = 0;
    int cursor = pen_.row == row ? pen_.col : -1;  // the column the cursor is at; -1: not known
    int col = 0;
    while (col < cols_) {
      if (!Changed(col)) {
        ++col;
        continue;
      }
      if (cursor < 0 && pen_.row >= 0 && pen_.col == col) {
        bytes += std::min(Vpa(row), Cup(row, col));  // straight down
      } else {
        bytes += Move(cursor, col);
      }
      cursor = col;
      if (traits_.erase && Blank(At(col))) {
        // A run of blanks in one background: spaces, an erase of the changed ones and a move
        // past them, or an erase to the end of the line.
        int end = col;
        int last = col;
        for (; end < cols_ && Blank(At(end)) && At(end).bg == At(col).bg; ++end) {
          if (Changed(end)) last = end;
        }
        const int n = last - col + 1;
        const int next = NextChange(last + 1);
        const std::size_t spaces = static_cast<std::size_t>(n) + (next < 0 ? 0 : Move(last + 1, next));
        std::size_t erase = Ech(n);
        if (end == cols_) erase = std::min<std::size_t>(erase, 3);  // ESC [ K
        if (erase + (next < 0 ? 0 : Move(col, next)) < spaces) {
          bytes += Sgr(col) + erase;  // the cursor stays where the erase began
          col = last + 1;
          continue;
        }
        for (; col <= last; ++col) bytes += Sgr(col) + At(col).text.size();
        cursor = col < cols_ ? col : -1;
        continue;
      }
      bytes += Sgr(col) + At(col).text.size();
      ++col;
      cursor = col < cols_ ? col : -1;
    }
    if (cursor >= 0) {
      pen_.row = row;
      pen_.col = cursor;
    } else if (pen_.row != row) {
      pen_.row = -1;
    }
    return bytes;
  }

 private:
  const Cell& At(int col) const { return after_[static_cast<std::size_t>(row_ * cols_ + col)]; }
  bool Changed(int col) const {
    const std::size_t i = static_cast<std::size_t>(row_ * cols_ + col);
    return !LookSame(after_[i], before_[i]);
  }
  int NextChange(int from) const {
    for (int col = from; col < cols_; ++col) {
      if (Changed(col)) return col;
    }
    return -1;
  }
  // From column `from` of this row (-1: anywhere) to `to`: the shortest move, or the cells in
  // between written again.
  std::size_t Move(int from, int to) const {
    if (from == to) return 0;
    std::size_t best = Cup(row_, to);
    if (from >= 0) {
      best = std::min(best, Hpa(to));
      if (to > from) {
        best = std::min(best, Cuf(to - from));
        std::size_t between = 0;
        for (int col = from; col < to; ++col) between += At(col).text.size();
        best = std::min(best, between);
      }
    }
    return best;
  }

  // The parameters that change what shows of cell `col`, and of the cell after it in the same
  // sequence where this one leaves a part free.
  std::size_t Params(const Cell& cell, std::size_t& count) {
    std::size_t length = 0;
    auto add = [&](std::size_t n) {
      length += n;
      ++count;
    };
    if (cell.underline != pen_.underline) add(cell.underline ? 1 : 2);
    if (cell.reverse != pen_.reverse) add(cell.reverse ? 1 : 2);
    if (ShowsForeground(cell)) {
      if (cell.fg != pen_.fg) add(2);
      if (cell.bold != pen_.bold) add(cell.bold ? 1 : 2);
      if (cell.blink != pen_.blink) add(cell.blink ? 1 : 2);
      pen_.fg = cell.fg;
      pen_.bold = cell.bold;
      pen_.blink = cell.blink;
    }
    if (ShowsBackground(cell)) {
      if (cell.bg != pen_.bg) add(cell.bg >= 8 ? 3 : 2);
      pen_.bg = cell.bg;
    }
    pen_.underline = cell.underline;
    pen_.reverse = cell.reverse;
    return length;
  }

  std::size_t Sgr(int col) {
    std::size_t count = 0;
    std::size_t length = Params(At(col), count);
    if (count == 0) return 0;
    // A blank leaves its foreground free: the one of the next written cell that shows one.
    if (!ShowsForeground(At(col))) {
      for (int next = col + 1; next < cols_ && Changed(next) && At(next).bg == pen_.bg; ++next) {
        if (ShowsForeground(At(next))) {
          length += Params(At(next), count);
          break;
        }
      }
    }
    return 3 + length + (count - 1);  // ESC [ params m
  }

  const std::vector<Cell>& before_;
  const std::vector<Cell>& after_;
  int cols_;
  const WireTraits& traits_;
  Visible& pen_;
  int row_ = 0;
};

}  // namespace

WireTraits TraitsOf(const std::string& term) {
  WireTraits traits;
  traits.erase = term.rfind("screen", 0) != 0;  // GNU screen's entries have no bce
  return traits;
}

std::size_t MinimumBytes(const std::vector<Cell>& before, const std::vector<Cell>& after, int rows, int cols,
                         const WireTraits& traits) {
  Visible pen;
  std::size_t bytes = 0;
  for (int row = 0; row < rows; ++row) bytes += RowCounter(before, after, cols, traits, pen).Count(row);
  return bytes;
}

std::vector<Cell> Snapshot(const PtyTerminal& t) {
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(t.rows() * t.cols()));
  for (int row = 0; row < t.rows(); ++row) {
    for (int col = 0; col < t.cols(); ++col) cells.push_back(t.CellAt(row, col));
  }
  return cells;
}

}  // namespace e2e
