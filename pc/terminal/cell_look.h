// How one PC cell looks on a terminal: colours in the terminal's numbering and the attributes
// that stand in for what the terminal cannot show, and the glyph where UTF-8 is missing.
#pragma once

#include <cstdint>

namespace pc::terminal {

// What the terminal can show of colour.
enum class ColorDepth : uint8_t {
  None,     // attributes only
  Eight,    // 8 colours: bright foregrounds as bold, no bright backgrounds
  Sixteen,  // 16 colours (or direct colour, where the frame writer sends the VGA palette's RGB)
  Cube256,  // 256 colours: the 16 PC colours taken from the colour cube and grey ramp
};

// The VGA palette's RGB value of a PC colour (0-15), 0xRRGGBB.
uint32_t VgaRgb(int pcColor);
// The colour of a 256-colour terminal's cube (16-231) or grey ramp (232-255) nearest to a PC
// colour: the same on every terminal, where colours 0-15 follow the user's theme.
int Cube256Color(int pcColor);

struct CellLook {
  int fg = -1;  // terminal colour number; -1: the terminal's own colours (monochrome)
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool invisible = false;  // shown as a blank
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// PC colour number (0-15) to the terminal's: the PC's 1 is blue and 4 red, ANSI's the other way.
int AnsiColor(int pcColor);

// The look of an attribute byte. blinkMode: bit 7 blinks (on) or brightens the background
// (off). monochrome: the monochrome adapter's rules (underline, intensity, reverse, invisible).
CellLook LookOf(uint8_t attr, bool blinkMode, bool monochrome, ColorDepth depth);

// The look of the space around the screen in the border colour.
CellLook BorderLook(uint8_t border, bool monochrome, ColorDepth depth);

enum class CursorLook : uint8_t { Hidden, Underline, Block };

// The terminal cursor for a BIOS cursor shape (first scan line in the high byte, last in the
// low): a short shape at the bottom of the cell is the overwrite underline, a tall one the
// insert block. Character cells have 8 scan lines in colour modes and 14 in mode 7.
CursorLook CursorLookOf(uint16_t shape, bool hidden, bool monochrome);

// A stand-in for a code page 437 character in a locale without UTF-8: acs is the terminal's
// alternate-character-set letter (0 when none fits), ascii the plain character to use otherwise.
struct Fallback {
  char acs;
  char ascii;
};
Fallback FallbackGlyph(uint8_t ch);

}  // namespace pc::terminal
