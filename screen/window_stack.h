// The window save stack: PushWindow copies a rectangle of the screen onto the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/heap_owned.h"

namespace screen {

// One saved window. The node and its cells are charged to the PC's heap and owned: they go
// back to the heap together with the node.
struct SavedWindow {
  uint8_t left = 0, top = 0, right = 0, bottom = 0;  // 1-based
  pc::HeapBlock cells;  // row by row, two bytes a cell; empty when nothing was saved
  uint16_t size = 0;    // bytes in cells
  uint8_t status = 0;   // 0 once the cells are saved
  pc::HeapOwned<SavedWindow> next;  // the window pushed before this one

  const uint8_t* Cells() const { return static_cast<const uint8_t*>(cells.data()); }
};

// The node's size on the PC's heap, which the memory checks count with.
inline constexpr std::size_t kSavedWindowNodeBytes = 15;

// The most recently pushed window; empty when the stack is.
extern pc::HeapOwned<SavedWindow> WindowStack;

// Empties the stack, giving back what it held (a heap that is gone is only forgotten).
void WindowStackStartup();
// 255 in any argument selects the console window (the whole screen).
void PushWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);

}  // namespace screen
