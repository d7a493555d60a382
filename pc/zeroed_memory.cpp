/*
 * Reserves private anonymous pages for the object's lifetime and unmaps them in the destructor.
 */
#include "pc/zeroed_memory.h"

#include <sys/mman.h>

#include <new>

namespace pc {

ZeroedMemory::ZeroedMemory(std::size_t size) : size_(size) {
  // mmap refuses a length of zero, so data_ stays null.
  if (size == 0) return;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(memory);
}

ZeroedMemory::~ZeroedMemory() {
  if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace pc
