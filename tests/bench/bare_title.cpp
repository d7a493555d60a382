// The yardstick for start-up: a bare ncursesw program that paints the same title screen (the
// compiled record decoded straight into ncurses cells, row 1 blank) and waits for a key.
#include <curses.h>

#include <clocale>
#include <cstdint>
#include <vector>

#include "pc/codepage437.h"
#include "screens/catalogue.h"

namespace {

struct PcCell {
  uint8_t ch = ' ';
  uint8_t attr = 0;
};

// Rows 2-25 from the record's run-length tokens, as the painter lays out a 24-row screen.
std::vector<PcCell> TitleCells() {
  std::vector<PcCell> cells(2000);
  const uint8_t* p = screens::TitleScreen + 12;
  std::size_t at = 80;
  while (at < cells.size()) {
    const uint8_t a = p[0], b = p[1];
    p += 2;
    if (b == 0xFF) {  // a run of one cell
      for (int i = 0; i < a && at < cells.size(); ++i) cells[at++] = {p[0], p[1]};
      p += 2;
    } else if (b == 0x00) {  // literal cells
      for (int i = 0; i < a && at < cells.size(); ++i, p += 2) cells[at++] = {p[0], p[1]};
    } else {
      cells[at++] = {a, b};
    }
  }
  return cells;
}

short Ansi(int pc) {
  static constexpr short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<short>(kAnsi[pc & 7] + (pc & 8));
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  start_color();
  const bool sixteen = COLORS >= 16;
  const std::vector<PcCell> cells = TitleCells();
  short pairs[256] = {};
  short next = 1;
  for (int i = 0; i < 2000; ++i) {
    const PcCell cell = cells[static_cast<std::size_t>(i)];
    const int fg = sixteen ? cell.attr & 15 : cell.attr & 7;
    const int bg = (cell.attr >> 4) & 7;
    short& pair = pairs[fg * 16 + bg];
    if (pair == 0 && next < COLOR_PAIRS) {
      init_pair(next, Ansi(fg), Ansi(bg));
      pair = next++;
    }
    attr_t attrs = (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
    if (!sixteen && (cell.attr & 8) != 0) attrs |= A_BOLD;
    const wchar_t glyph[2] = {static_cast<wchar_t>(pc::Cp437ToUnicode(cell.ch)), 0};
    cchar_t wide;
    setcchar(&wide, glyph, attrs, pair, nullptr);
    mvadd_wch(i / 80, i % 80, &wide);
  }
  refresh();
  getch();
  endwin();
  return 0;
}
