/*
 * Translates a PC text cell's attribute byte, border colour, cursor shape and character code into
 * what a terminal can show. LookOf splits the attribute into foreground, background and bit 7, and
 * the colour depth then picks the table both colours go through or the attributes that stand in
 * for them; BorderLook makes the same choice for one colour. Results depend only on the arguments
 * and constant tables, so no order of calls is needed.
 */
#include "pc/terminal/cell_look.h"

#include <array>
#include <string_view>

namespace pc::terminal {
namespace {

// How light each PC colour looks, for terminals that can only reverse.
constexpr std::array<int, 16> kLightness = {0, 1, 3, 4, 2, 3, 4, 6, 5, 6, 7, 8, 6, 7, 9, 10};

constexpr std::array<uint32_t, 16> kVga = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The casts to signed come before the subtraction because unsigned channels would wrap where b is
// brighter. The largest sum, 3 * 255 * 255 = 195075, fits a 32-bit long.
constexpr long Distance(uint32_t a, uint32_t b) {
  long sum = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const long d = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

// The RGB value of a colour of the 256-colour cube and grey ramp, as xterm defines them.
constexpr uint32_t Rgb256(int index) {
  if (index >= 232) {
    const auto v = static_cast<uint32_t>(8 + (index - 232) * 10);
    return v << 16 | v << 8 | v;
  }
  constexpr std::array<uint32_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
  // The offset is read as three base-6 digits, red first, so index must be at least 16. For 124, i
  // is 108, the digits are 3, 0, 0 and the result is 0xAF0000, the nearest to PC colour 4.
  const int i = index - 16;
  return kLevels[static_cast<std::size_t>(i / 36)] << 16 | kLevels[static_cast<std::size_t>(i / 6 % 6)] << 8 |
         kLevels[static_cast<std::size_t>(i % 6)];
}

// The nearest colour of the cube and grey ramp to each PC colour, found when the program is
// compiled: the look of every attribute byte asks for two.
constexpr std::array<uint8_t, 16> kCube256 = [] {
  std::array<uint8_t, 16> nearest{};
  for (int pc = 0; pc < 16; ++pc) {
    int best = 16;
    for (int index = 16; index < 256; ++index) {
      // The strict comparison keeps the lowest index on a tie.
      if (Distance(Rgb256(index), kVga[static_cast<std::size_t>(pc)]) <
          Distance(Rgb256(best), kVga[static_cast<std::size_t>(pc)])) {
        best = index;
      }
    }
    nearest[static_cast<std::size_t>(pc)] = static_cast<uint8_t>(best);
  }
  return nearest;
}();

}  // namespace

uint32_t VgaRgb(int pcColor) { return kVga[static_cast<std::size_t>(pcColor & 15)]; }

int Cube256Color(int pcColor) { return kCube256[static_cast<std::size_t>(pcColor & 15)]; }

// Exchanges the red and blue bits and carries the brightness bit over: PC 12 gives kAnsi[4] + 8 =
// 9.
int AnsiColor(int pcColor) {
  static constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[static_cast<std::size_t>(pcColor & 7)] + (pcColor & 8);
}

CellLook LookOf(uint8_t attr, bool blinkMode, bool monochrome, ColorDepth depth) {
  CellLook look;
  const int fg = attr & 0x0F;
  const int bg3 = (attr >> 4) & 0x07;
  const bool bit7 = (attr & 0x80) != 0;
  look.blink = blinkMode && bit7;
  if (monochrome) {
    // The monochrome adapter knows four looks: nothing, underline, normal and reverse.
    const int fg3 = fg & 7;
    // Intensity and bit 7 do not count here: 0x08, 0x80 and 0x88 are as invisible as 0x00.
    if (fg3 == 0 && bg3 == 0) {
      look.invisible = true;
      look.blink = false;
      return look;
    }
    if (fg3 == 0 && bg3 == 7) {
      look.reverse = true;
    } else if (fg3 == 1 && bg3 == 0) {
      look.underline = true;
    }
    look.bold = (fg & 8) != 0;
    return look;
  }
  // With blinking on, bit 7 is already spent, leaving eight backgrounds: 0x9E is colour 14 on 1,
  // blinking. With it off, the same byte is 14 on 9.
  const int bg = blinkMode ? bg3 : (attr >> 4) & 0x0F;
  switch (depth) {
    case ColorDepth::Sixteen:
      look.fg = AnsiColor(fg);
      look.bg = AnsiColor(bg);
      break;
    case ColorDepth::Cube256:
      look.fg = Cube256Color(fg);
      look.bg = Cube256Color(bg);
      break;
    case ColorDepth::Eight:
      look.fg = AnsiColor(fg & 7);
      look.bg = AnsiColor(bg & 7);
      look.bold = (fg & 8) != 0;
      break;
    case ColorDepth::None:
      if (fg == bg) {
        look.invisible = true;
        look.blink = false;
        return look;
      }
      // Reverse keeps light-on-dark apart from dark-on-light: 0x70 compares 6 with 0 and reverses,
      // 0x1F compares 1 with 10 and does not. Different colours of equal lightness, such as 2 and
      // 5, stay unreversed and visible.
      look.reverse = kLightness[static_cast<std::size_t>(bg)] > kLightness[static_cast<std::size_t>(fg)];
      look.bold = (look.reverse ? bg : fg) >= 8;
      break;
  }
  return look;
}

CellLook BorderLook(uint8_t border, bool monochrome, ColorDepth depth) {
  CellLook look;
  // The default look leaves both colours at -1, which CellMap::Border takes as no colour given.
  if (monochrome || depth == ColorDepth::None) return look;
  const int colour = depth == ColorDepth::Cube256   ? Cube256Color(border & 0x0F)
                     : depth == ColorDepth::Sixteen ? AnsiColor(border & 0x0F)
                                                    : AnsiColor(border & 7);
  look.fg = colour;
  look.bg = colour;
  return look;
}

CursorLook CursorLookOf(uint16_t shape, bool hidden, bool monochrome) {
  if (hidden) return CursorLook::Hidden;
  const int start = (shape >> 8) & 0x1F;
  const int end = shape & 0x1F;
  if (start > end) return CursorLook::Block;  // wraps round the cell: a split block
  const int cellLines = monochrome ? 14 : 8;
  // A block covers more than a quarter of the cell. In colour, 0x0607 gives 2 * 4 = 8, not above
  // 8, so an underline; three lines give 12 and a block. In monochrome it takes four lines.
  return (end - start + 1) * 4 > cellLines ? CursorLook::Block : CursorLook::Underline;
}

Fallback FallbackGlyph(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return {0, static_cast<char>(ch)};
  // The alternate character set has single lines only; double lines take the same shapes.
  switch (ch) {
    case 0xC4: case 0xCD: return {'q', '-'};
    case 0xB3: case 0xBA: return {'x', '|'};
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return {'l', '+'};
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return {'k', '+'};
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return {'m', '+'};
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return {'j', '+'};
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return {'t', '+'};
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return {'u', '+'};
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return {'w', '+'};
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return {'v', '+'};
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return {'n', '+'};
    case 0xB0: case 0xB1: case 0xB2: return {'a', '#'};
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return {'0', '#'};
    case 0xF8: return {'f', 'o'};
    case 0xF1: return {'g', '+'};
    case 0xF3: return {'y', '<'};
    case 0xF2: return {'z', '>'};
    case 0xE3: return {'{', 'p'};
    case 0x9C: return {'}', 'L'};
    case 0xF9: case 0xFA: case 0x07: return {'~', '.'};
    case 0x04: return {'`', '+'};
    case 0x18: case 0x1E: return {'-', '^'};
    case 0x19: case 0x1F: return {'.', 'v'};
    case 0x1A: case 0x10: return {'+', '>'};
    case 0x1B: case 0x11: return {',', '<'};
    default: break;
  }
  // Near-ASCII shapes for the rest: accents dropped, symbols by their look.
  static constexpr std::string_view kLow = " oov+**.#o#mfdd*><|!PS_|^v><L-^v";
  static constexpr std::string_view kHigh =
      "CueaaaaceeeiiiAA"   // 80
      "EaAooouuyOUcLYPf"   // 90
      "aiounNao?--%%!<>"   // A0
      "###||||++||+++++"   // B0
      "++++-+||++==|=+="   // C0
      "==++++++++++####"   // D0
      "aBGpSsutFTOd8fen"   // E0
      "=+><()/~o..vn2# ";  // F0
  // The position in the string is the lookup, so kLow must keep 32 characters and kHigh 128. Codes
  // 0x00 and 0xFF both give a space, which CellMap's test for blanks relies on.
  if (ch < 0x20) return {0, kLow[ch]};
  if (ch == 0x7F) return {0, '^'};
  return {0, kHigh[static_cast<std::size_t>(ch - 0x80)]};
}

}  // namespace pc::terminal
