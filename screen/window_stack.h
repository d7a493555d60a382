// The window save stack: PushWindow copies a rectangle of the screen onto the heap, PopWindow
// puts the latest one back on the screen and gives its memory back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/screen_state.h"

namespace screen {

// Empties the stack, giving back what it held (a heap that is gone is only forgotten).
void WindowStackStartup();
// 255 in any argument selects the console window (the whole screen).
void PushWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// The most recently pushed window back where it was taken from; nothing when the stack is empty.
void PopWindow();

}  // namespace screen
