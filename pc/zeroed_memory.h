// Memory that reads as zero from the start without being written: anonymous pages that the
// system maps on first touch, so the PC's megabyte and its heap cost nothing at start-up and
// only what the program uses afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class ZeroedMemory {
 public:
  explicit ZeroedMemory(std::size_t size);  // throws std::bad_alloc when it cannot be had
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pc
