// How a cell looks on a colour VGA: the palette's sixteen colours and what an attribute byte
// makes of them.
#pragma once

#include <array>
#include <cstdint>

namespace exporter {

struct Rgb {
  uint8_t r, g, b;
};

// The VGA's default palette for the sixteen text colours (brown is 6, not dark yellow).
inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

struct CellColors {
  uint8_t fg;   // 0-15
  uint8_t bg;   // 0-7 while blinking is on, 0-15 while it is off
  bool blinks;  // the character blinks (shown in its visible phase where nothing moves)
};

// Bit 7 blinks the character while the blink mode is on and brightens the background while
// it is off.
inline CellColors ColorsOf(uint8_t attr, bool blinkMode) {
  const auto fg = static_cast<uint8_t>(attr & 0x0F);
  if (blinkMode) return {fg, static_cast<uint8_t>((attr >> 4) & 0x07), (attr & 0x80) != 0};
  return {fg, static_cast<uint8_t>(attr >> 4), false};
}

}  // namespace exporter
