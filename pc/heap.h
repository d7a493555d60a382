// The program's heap: a fixed size, first fit, so "largest free block" is a real figure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "pc/zeroed_memory.h"

namespace pc {

class Heap {
 public:
  explicit Heap(std::size_t size);

  // nullptr when no free block is large enough.
  void* Alloc(std::size_t bytes);
  // Gives back a block that Alloc handed out, with the size it was asked for.
  void Free(void* block, std::size_t bytes);

  std::size_t MaxAvail() const;  // largest free block
  std::size_t MemAvail() const;  // all free bytes
  std::size_t Size() const { return arena_.size(); }
  std::size_t BlocksInUse() const { return used_.size(); }

  // Expires when the heap is destroyed, so an owner that outlives its machine forgets its
  // block instead of freeing into a heap that is gone.
  std::weak_ptr<const void> Lifetime() const { return lifetime_; }

 private:
  ZeroedMemory arena_;  // its pages come as the blocks are used
  std::map<std::size_t, std::size_t> free_;  // offset -> length, no two adjacent
  std::map<std::size_t, std::size_t> used_;  // offset -> length
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace pc
