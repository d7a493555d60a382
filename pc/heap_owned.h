// Ownership of what the program charges to the PC heap. A HeapBlock holds bytes of the heap and
// gives them back when it goes; HeapOwned<T> is a C++ object whose PC-sized charge is such a
// block, so the object and its charge are freed together. The objects themselves live in C++
// memory: their pointers and strings keep their natural layout, and only the heap's figures
// (largest free block, blocks in use) follow what the PC used.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "pc/heap.h"

namespace pc {

class HeapBlock {
 public:
  HeapBlock() = default;
  // Takes `bytes` of the heap; empty when no free block is large enough.
  static HeapBlock Take(Heap& heap, std::size_t bytes) {
    HeapBlock result;
    void* block = heap.Alloc(bytes);
    if (block == nullptr) return result;
    result.heap_ = &heap;
    result.lifetime_ = heap.Lifetime();
    result.block_ = block;
    result.bytes_ = bytes;
    return result;
  }

  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept { *this = std::move(other); }
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) {
      Release();
      heap_ = std::exchange(other.heap_, nullptr);
      lifetime_ = std::move(other.lifetime_);
      block_ = std::exchange(other.block_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~HeapBlock() { Release(); }

  // Gives the bytes back now; a block of a heap that no longer exists is only forgotten.
  void Release() {
    // An empty block is left unwritten: the form tables' hundreds of idle slots stay
    // untouched zero pages.
    if (block_ == nullptr && heap_ == nullptr) return;
    if (block_ != nullptr && !lifetime_.expired()) heap_->Free(block_, bytes_);
    heap_ = nullptr;
    lifetime_.reset();
    block_ = nullptr;
    bytes_ = 0;
  }

  void* data() const { return block_; }
  std::size_t size() const { return bytes_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  Heap* heap_ = nullptr;
  std::weak_ptr<const void> lifetime_;
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};

template <class T>
class HeapOwned {
 public:
  HeapOwned() = default;
  // A new T charged `bytes` of the heap; empty (and nothing charged) when they are not free.
  template <class... Args>
  static HeapOwned Make(Heap& heap, std::size_t bytes, Args&&... args) {
    HeapOwned result;
    result.block_ = HeapBlock::Take(heap, bytes);
    if (result.block_) result.object_ = std::make_unique<T>(std::forward<Args>(args)...);
    return result;
  }

  T* get() const { return object_.get(); }
  T* operator->() const { return object_.get(); }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  const HeapBlock& charge() const { return block_; }

  // Frees the object and its charge.
  void reset() {
    if (object_ != nullptr) object_.reset();
    block_.Release();
  }

 private:
  HeapBlock block_;
  std::unique_ptr<T> object_;
};

}  // namespace pc
