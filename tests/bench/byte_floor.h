// The byte floor of a frame: the fewest bytes that take a terminal from what it shows and holds
// (cells, cursor, pen) to the picture after the frame, with the sequences its terminfo entry
// has. It is a shortest path over the frame's cells in screen order (row by row, left to
// right), whose steps are:
// - a glyph: the cell's UTF-8 bytes, in the pen; the cursor moves on, and at the last column
//   waits there to wrap (am, xenl), so the next glyph goes to the next row's first column;
// - one SGR from the pen to any other: ESC [ params m with a parameter for each part that
//   changes (the colours as setaf and setab give them, so 256-colour numbers cost 38;5;N,
//   39 and 49 for the default colours, 1 5 4 7 and 22 25 24 27 where the entry speaks
//   ECMA-48's SGR), or a reset, sgr0's own empty parameter, followed by what the new pen has;
// - a cursor move: the cheapest chain of cup, home, hpa, vpa, cuf, cuf1, cub, cub1, cud,
//   cud1 and LF, cuu, cuu1, cr, ht and cbt (tab stops every `it` columns), nel, as the entry
//   has them and the tty passes them on (ONLCR makes LF two bytes and a move to column 0);
//   from a cursor that waits to wrap only the absolute moves and cr, which every terminal
//   takes the same way;
// - an erase at the cursor: ech, el, ed, and el1 behind it, in the pen's background where the
//   entry has bce (elsewhere only in the default colours), leaving blanks without attributes;
//   erased runs nest, two at a time: a run of one background can lie inside a run of another.
// Writing a cell that already looks right is allowed (a move through cells is often cheaper
// written). What the floor leaves out: the repeat-character capability (rep), scrolling,
// insert and delete, and ECMA-48 shortcuts the entry's strings do not have (an omitted cup
// parameter). Two cells look the same as the user sees them: a blank shows no foreground, a
// full block no background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A colour as the terminal holds it: -1 its default, 0-255 a colour number, or kRgb | 0xRRGGBB.
using Colour = int32_t;
constexpr Colour kDefaultColour = -1;
constexpr Colour kRgb = 1 << 24;

// A graphic rendition as set; reverse is not applied to the colours.
struct Pen {
  Colour fg = kDefaultColour;
  Colour bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Cell {
  std::string text = " ";  // UTF-8; an empty cell is a blank
  Pen pen;
};

// What a terminal shows and holds between frames.
struct Screen {
  int rows = 0;
  int cols = 0;
  std::vector<Cell> cells;  // row by row
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorWaits = false;  // at the last column, waiting to wrap: the next glyph goes below
  bool cursorVisible = true;
  Pen pen;
};

// The part of a terminfo entry the floor may use, and how the tty passes bytes on.
struct Entry {
  std::string cup, home, hpa, vpa, cuf, cuf1, cub, cub1, cud, cud1, cuu, cuu1, cr, ht, cbt, nel, ind;
  std::string ech, el, el1, ed;
  std::string setaf, setab, bold, blink, smul, rev;
  std::string civis, cnorm;
  int colors = 0;
  int tabs = 0;  // it: the initial tab stops' spacing; 0 leaves ht and cbt out
  bool bce = false;
  bool am = false;
  bool xenl = false;
  bool offCodes = false;      // SGR 22, 24, 25 and 27 (rmul is ESC [ 24 m)
  bool defaultCodes = false;  // SGR 39 and 49 (op is ESC [ 39 ; 49 m)
  bool crlf = false;          // the tty sends LF as CR LF (OPOST and ONLCR)
  bool tabsExpand = false;    // the tty sends HT as spaces (TAB3)
};

// The entry of a terminal type from the terminfo database; throws when there is none.
Entry EntryOf(const std::string& term);

// Whether a cell shown looks like the one wanted.
bool LookSame(const Cell& shown, const Cell& wanted);

struct Floor {
  std::size_t bytes = 0;
  std::string witness;  // bytes that reach the floor, when asked for
};

constexpr std::size_t kNoBound = static_cast<std::size_t>(-1);

// The floor from `before` to `after` (the same size; after's cursor counts where it is
// visible). `atMost`, the cost of some way of drawing the frame (the bytes a program sent for
// it), only lets the search leave out what cannot beat it: the floor is the same without it.
Floor ByteFloor(const Screen& before, const Screen& after, const Entry& entry, bool witness = false,
                std::size_t atMost = kNoBound);

}  // namespace bench
