// PC cells as the frame writer's terminal cells: the glyph of each code page 437 character in
// this locale (UTF-8, the locale's own character, the terminal's line drawing or a near-ASCII
// stand-in), the pen of each attribute byte for the display state, and what of it shows.
#pragma once

#include <array>
#include <cstdint>

#include "pc/terminal/cell_look.h"
#include "pc/terminal/frame_writer.h"
#include "pc/terminal/terminal_caps.h"

namespace pc::terminal {

class CellMap {
 public:
  // utf8: the locale's character set is UTF-8; caps: for the line-drawing characters.
  CellMap(bool utf8, const TerminalCaps& caps);

  // The display state the attribute bytes are read in (blinking or bright backgrounds, the
  // monochrome adapter's rules, the terminal's colours).
  void SetDisplay(bool blink, bool monochrome, ColorDepth depth);
  TermCell Cell(uint8_t ch, uint8_t attr) const;
  // A blank around the screen in the border colour.
  TermCell Border(uint8_t border) const;

 private:
  struct Glyph {
    std::array<char, 4> text{};
    uint8_t size = 0;
    bool acs = false;    // a letter of the alternate character set
    bool blank = false;  // no foreground pixels
    bool block = false;  // no background pixels
  };

  std::array<Glyph, 256> glyphs_;
  std::array<TermCell, 256> looks_;  // the pen of each attribute; size 0: invisible
  bool monochrome_ = false;
  ColorDepth depth_ = ColorDepth::None;
};

}  // namespace pc::terminal
