// The yardstick for start-up and memory: the smallest ncursesw program that paints the same
// title screen (its cells generated at build time by lantern_title_cells): initscr, the
// colours, the cells, refresh, getch, endwin. It uses nothing of the C++ library, so it is
// linked as a C program of its kind is, against libc and the shared ncursesw alone.
#include <curses.h>
#include <locale.h>
#include <wchar.h>

#include "title_cells.h"

namespace {

short Ansi(int pc) {
  static const short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<short>(kAnsi[pc & 7] + (pc & 8));
}

}  // namespace

int main() {
  setlocale(LC_ALL, "");
  initscr();
  start_color();
  // The PC's colours as the terminal can show them: the 256-colour cube, 16 colours, or 8
  // with bold for the bright foregrounds.
  const int depth = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : 8;
  short pairs[256] = {};
  short next = 1;
  for (int i = 0; i < 2000; ++i) {
    const int attr = kTitleAttr[i];
    const int fg = depth == 8 ? attr & 7 : attr & 15;
    const int bg = (attr >> 4) & 7;
    short& pair = pairs[fg * 16 + bg];
    if (pair == 0 && next < COLOR_PAIRS) {
      if (depth == 256) {
        init_pair(next, kCube[fg], kCube[bg]);
      } else {
        init_pair(next, Ansi(fg), Ansi(bg));
      }
      pair = next++;
    }
    attr_t attrs = (attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
    if (depth == 8 && (attr & 8) != 0) attrs |= A_BOLD;
    const wchar_t glyph[2] = {static_cast<wchar_t>(kTitleGlyph[i]), 0};
    cchar_t wide;
    setcchar(&wide, glyph, attrs, pair, nullptr);
    mvadd_wch(i / 80, i % 80, &wide);
  }
  refresh();
  getch();
  endwin();
  return 0;
}
