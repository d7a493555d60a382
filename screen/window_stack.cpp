#include "screen/window_stack.h"

#include <utility>

#include "pc/bios.h"
#include "pc/machine.h"
#include "screen/video.h"

namespace screen {

void WindowStackStartup() {
  // One node at a time, so a long stack does not recurse through its links.
  pc::HeapOwned<SavedWindow>& WindowStack = Unit().WindowStack;
  while (WindowStack) {
    pc::HeapOwned<SavedWindow> next = std::move(WindowStack->next);
    WindowStack = std::move(next);
  }
}

void PushWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  pc::Heap& heap = pc::M().heap();
  if (heap.MaxAvail() <= kSavedWindowNodeBytes) {
    if (Unit().ErrorLine != nullptr) Unit().ErrorLine(217, "Insufficient Memory [PushWindow]");
    return;
  }
  // The node takes its PC size on the PC's heap; the record itself is a C++ object beside
  // that block, so its links keep their natural alignment.
  auto node = pc::HeapOwned<SavedWindow>::Make(heap, kSavedWindowNodeBytes);
  if (!node) return;
  if (left == 255 || top == 255 || right == 255 || bottom == 255) {
    // The console window spans the whole screen in this system.
    left = 1;
    top = 1;
    right = 80;
    bottom = pc::bios::RowsOnScreen();
  }
  node->left = left;
  node->top = top;
  node->right = right;
  node->bottom = bottom;
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  const long bytes = width > 0 && height > 0 ? static_cast<long>(width) * 2 * height : 0;
  if (bytes <= 0 || heap.MaxAvail() <= static_cast<std::size_t>(bytes)) {
    // No room for the cells: the push is dropped, the node freed, and nothing is said.
    return;
  }
  node->cells = pc::HeapBlock::Take(heap, static_cast<std::size_t>(bytes));
  node->size = static_cast<uint16_t>(bytes);
  node->status = 0;
  auto* cells = static_cast<uint8_t*>(node->cells.data());
  for (int row = top; row <= bottom; ++row) {
    CopyCellsOut(ScreenAddress(row, left), cells + static_cast<std::ptrdiff_t>((row - top) * width * 2),
                 static_cast<uint32_t>(width));
  }
  node->next = std::move(Unit().WindowStack);
  Unit().WindowStack = std::move(node);
}

void PopWindow() {
  pc::HeapOwned<SavedWindow>& WindowStack = Unit().WindowStack;
  if (!WindowStack) return;
  pc::HeapOwned<SavedWindow> node = std::move(WindowStack);
  WindowStack = std::move(node->next);
  const int width = node->right - node->left + 1;
  for (int row = node->top; row <= node->bottom; ++row) {
    const uint32_t at = ScreenAddress(row, node->left);
    CopyCellsIn(node->Cells() + static_cast<std::ptrdiff_t>((row - node->top) * width * 2), at,
                static_cast<uint32_t>(width));
    RefreshCells(at, static_cast<uint32_t>(width));
  }
}

}  // namespace screen
