#include "console/color_stack.h"

#include <cstring>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace console {
namespace {

// A node is 8 heap bytes: the ColorSet, then a 4-byte link to the node below. The heap hands
// out unaligned blocks, so both halves are copied bytewise. The link holds the distance from
// this node to the one below, which fits in 4 bytes because every block lies in one heap;
// 0 marks the bottom node.
constexpr std::size_t kNodeBytes = 8;
static_assert(sizeof(ColorSet) == 4);

uint8_t* top = nullptr;

}  // namespace

void PushColors() {
  pc::Heap& heap = pc::M().heap();
  // Larger than a node: exactly 8 bytes free is not enough.
  if (heap.MaxAvail() <= kNodeBytes) {
    errors::RaiseError(217, "[PushColors]");
    return;
  }
  auto* node = static_cast<uint8_t*>(heap.Alloc(kNodeBytes));
  const ColorSet colors{NormalColor, EnhancedColor, ActiveGetColor, pc::ConsoleAttr()};
  std::memcpy(node, &colors, sizeof colors);
  const int32_t link = top == nullptr ? 0 : static_cast<int32_t>(top - node);
  std::memcpy(node + sizeof(ColorSet), &link, sizeof link);
  top = node;
}

void PopColors() {
  if (top == nullptr) {
    errors::RaiseError(217, "Empty Colors Stack [PopColors]");
    return;
  }
  ColorSet colors{};
  std::memcpy(&colors, top, sizeof colors);
  NormalColor = colors.NormalColor;
  EnhancedColor = colors.EnhancedColor;
  ActiveGetColor = colors.ActiveGetColor;
  pc::ConsoleAttr() = colors.ConsoleAttr;
  int32_t link = 0;
  std::memcpy(&link, top + sizeof(ColorSet), sizeof link);
  uint8_t* below = link == 0 ? nullptr : top + link;
  pc::M().heap().Free(top, kNodeBytes);
  top = below;
}

void ResetColorStack() { top = nullptr; }

}  // namespace console
