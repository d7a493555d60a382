// The mouse services of INT 33h the units use, one typed function each, on the current
// machine. Positions are in text cells counted from 1, as the units count them; the units
// decide what a click or a turn of the wheel means.
#pragma once

#include <cstdint>

namespace pc::mouse {

inline constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

// Function 00h: true when a mouse driver is there; it is reset (pointer hidden, counts
// cleared).
bool Reset();
// Function 11h: true when the driver has the wheel extension, which from then on reports the
// wheel through GetState.
bool EnableWheel();

// Function 03h: the buttons held (bit 0 left, bit 1 right, bit 2 middle), the pointer's cell,
// and the wheel's notches since the last call (negative: up, away from the user).
struct State {
  uint8_t buttons = 0;
  int col = 1, row = 1;
  int wheel = 0;
};
State GetState();

// Functions 05h and 06h: how often the button went down (or up) since the last call, and the
// cell where that last happened.
struct Clicks {
  int count = 0;
  int col = 1, row = 1;
};
Clicks Presses(int button);
Clicks Releases(int button);

}  // namespace pc::mouse
