/*
 * Saves and restores four colour attributes as a linked stack: three from the console state and
 * one from the platform's console. Each node owns the one below it, so ownership has to be moved
 * in order.
 */
#include "console/color_stack.h"

#include <utility>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/heap_owned.h"
#include "pc/machine.h"

namespace console {

void PushColors() {
  pc::Heap& heap = pc::M().heap();
  // Larger than a node: exactly 8 bytes free is not enough.
  if (heap.MaxAvail() <= kColorNodeBytes) {
    errors::RaiseError(217, "[PushColors]");
    return;
  }
  auto node = pc::HeapOwned<ColorNode>::Make(heap, kColorNodeBytes);
  if (!node) return;
  ConsoleState& s = Unit();
  node->colors = ColorSet{s.NormalColor, s.EnhancedColor, s.ActiveGetColor, pc::ConsoleAttr()};
  // The old top moves under the new node first; replacing ColorStack before that would drop the
  // nodes below.
  node->below = std::move(s.ColorStack);
  s.ColorStack = std::move(node);
}

void PopColors() {
  ConsoleState& s = Unit();
  pc::HeapOwned<ColorNode>& top = s.ColorStack;
  if (!top) {
    errors::RaiseError(217, "Empty Colors Stack [PopColors]");
    return;
  }
  // Copied out because the node is gone once top is replaced.
  const ColorSet colors = top->colors;
  s.NormalColor = colors.NormalColor;
  s.EnhancedColor = colors.EnhancedColor;
  s.ActiveGetColor = colors.ActiveGetColor;
  pc::ConsoleAttr() = colors.ConsoleAttr;
  pc::HeapOwned<ColorNode> below = std::move(top->below);
  top = std::move(below);  // frees the node and its 8 bytes
}

void ResetColorStack() {
  pc::HeapOwned<ColorNode>& top = Unit().ColorStack;
  // Detaching each link first frees the nodes one by one rather than through nested destructors.
  while (top) {
    pc::HeapOwned<ColorNode> below = std::move(top->below);
    top = std::move(below);
  }
}

}  // namespace console
