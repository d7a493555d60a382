// The window save stack: PushWindow copies a rectangle of the screen onto the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

struct SavedWindow {
  uint8_t left, top, right, bottom;  // 1-based
  uint8_t* cells;                    // row by row, two bytes a cell; none when nothing was saved
  uint16_t size;                     // bytes in cells
  uint8_t status;                    // 0 once the cells are saved
  SavedWindow* next;                 // the window pushed before this one
  void* heapBlock;                   // the node's 15 bytes on the PC's heap
};

// The node's size on the PC's heap, which the memory checks count with.
inline constexpr std::size_t kSavedWindowNodeBytes = 15;

extern SavedWindow* WindowStack;

void WindowStackStartup();
// 255 in any argument selects the console window (the whole screen).
void PushWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);

}  // namespace screen
