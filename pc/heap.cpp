/*
 * Hands out blocks from one fixed arena, taking the lowest free range that is large enough. Two
 * maps from offset to length, free_ and used_, describe the arena between them: Alloc moves a
 * range from the first to the second, and Free moves it back and joins it to free neighbours, so
 * no two free ranges touch.
 */
#include "pc/heap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pc {

Heap::Heap(std::size_t size) : arena_(size) {
  if (size > 0) free_.emplace(0, size);
}

void* Heap::Alloc(std::size_t bytes) {
  // An empty request still takes a byte, so each live block has an offset of its own.
  if (bytes == 0) bytes = 1;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < bytes) continue;
    const std::size_t offset = it->first;
    const std::size_t rest = it->second - bytes;
    free_.erase(it);
    if (rest > 0) free_.emplace(offset + bytes, rest);
    used_.emplace(offset, bytes);
    return arena_.data() + offset;
  }
  return nullptr;
}

void Heap::Free(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  const auto offset = static_cast<std::size_t>(static_cast<uint8_t*>(block) - arena_.data());
  auto used = used_.find(offset);
  if (used == used_.end() || (bytes != 0 && used->second != std::max<std::size_t>(bytes, 1))) {
    // A free the heap never handed out would corrupt it: stop here, loudly.
    std::fputs("heap: invalid free\n", stderr);
    std::abort();
  }
  std::size_t length = used->second;
  used_.erase(used);
  std::size_t start = offset;
  // With 0-15 and 32-47 free, freeing 16-31 joins the range before it, then the one after, and
  // leaves a single range 0-47.
  auto next = free_.lower_bound(offset);
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      length += prev->second;
      free_.erase(prev);
    }
  }
  next = free_.lower_bound(start);
  if (next != free_.end() && start + length == next->first) {
    length += next->second;
    free_.erase(next);
  }
  free_.emplace(start, length);
}

std::size_t Heap::MaxAvail() const {
  std::size_t best = 0;
  for (const auto& [offset, length] : free_) best = std::max(best, length);
  return best;
}

// Can exceed MaxAvail when the free space is in pieces, so an Alloc of this size may still fail.
std::size_t Heap::MemAvail() const {
  std::size_t sum = 0;
  for (const auto& [offset, length] : free_) sum += length;
  return sum;
}

}  // namespace pc
