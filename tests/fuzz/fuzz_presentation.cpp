// libFuzzer: the whole presentation headless on the bytes as keys, checked after every key.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/presentation_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::RunPresentationOn(data, size);
  return 0;
}
