#include "console/color_stack.h"

#include <utility>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/heap_owned.h"
#include "pc/machine.h"

namespace console {
namespace {

// A node is charged 8 heap bytes, as on the PC: the ColorSet and a 4-byte link to the node
// below. The node itself is a C++ object owned with its charge, so popping it, or emptying the
// stack at start-up, gives both back; a node of a heap that is gone is only forgotten.
constexpr std::size_t kNodeBytes = 8;

struct ColorNode {
  ColorSet colors{};
  pc::HeapOwned<ColorNode> below;
};

pc::HeapOwned<ColorNode> top;

}  // namespace

void PushColors() {
  pc::Heap& heap = pc::M().heap();
  // Larger than a node: exactly 8 bytes free is not enough.
  if (heap.MaxAvail() <= kNodeBytes) {
    errors::RaiseError(217, "[PushColors]");
    return;
  }
  auto node = pc::HeapOwned<ColorNode>::Make(heap, kNodeBytes);
  if (!node) return;
  node->colors = ColorSet{NormalColor, EnhancedColor, ActiveGetColor, pc::ConsoleAttr()};
  node->below = std::move(top);
  top = std::move(node);
}

void PopColors() {
  if (!top) {
    errors::RaiseError(217, "Empty Colors Stack [PopColors]");
    return;
  }
  const ColorSet colors = top->colors;
  NormalColor = colors.NormalColor;
  EnhancedColor = colors.EnhancedColor;
  ActiveGetColor = colors.ActiveGetColor;
  pc::ConsoleAttr() = colors.ConsoleAttr;
  pc::HeapOwned<ColorNode> below = std::move(top->below);
  top = std::move(below);  // frees the node and its 8 bytes
}

void ResetColorStack() {
  while (top) {
    pc::HeapOwned<ColorNode> below = std::move(top->below);
    top = std::move(below);
  }
}

}  // namespace console
