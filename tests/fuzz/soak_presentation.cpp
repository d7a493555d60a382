// soak_presentation KEYS [SEED]: that many random keys through the presentation headless, the
// invariants checked after every key (as the fuzz target checks them); prints the figures.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/fuzz/presentation_driver.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s KEYS [SEED]\n", argv[0]);
    return 2;
  }
  const uint64_t keys = std::strtoull(argv[1], nullptr, 10);
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 random(seed);
  // Mostly the keys that move about the presentation, with everything else mixed in.
  const std::vector<uint8_t> common = {0x80, 0x81, 0x80, 0x81, 0x82, 0x83, 0x8B, 0x8B, 0x0D, 0x09,
                                       ' ',  'g',  'm',  'r',  'w',  'v',  'q',  0x1B, 0x8C, 0x84};
  std::vector<uint8_t> bytes;
  bytes.reserve(keys + keys / 8 + 1);
  bytes.push_back(static_cast<uint8_t>(random() & 0xFF));  // the machine
  uint64_t made = 0;
  while (made < keys) {
    const uint64_t r = random();
    if (r % 8 != 0) {
      bytes.push_back(common[(r >> 8) % common.size()]);
    } else {
      const auto b = static_cast<uint8_t>(r >> 16);
      bytes.push_back(b);
      if (b == 0x00 || b >= 0xF0) bytes.push_back(static_cast<uint8_t>(r >> 24));
    }
    ++made;
  }
  const auto start = std::chrono::steady_clock::now();
  const fuzz::PresentationFigures f = fuzz::RunPresentationOn(bytes.data(), bytes.size());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("keys %llu, checks %llu (main menu %llu), boots %llu, ends by the program %llu, %.1f s\n",
              static_cast<unsigned long long>(f.keys), static_cast<unsigned long long>(f.checks),
              static_cast<unsigned long long>(f.menuChecks), static_cast<unsigned long long>(f.boots),
              static_cast<unsigned long long>(f.exits), seconds);
  return 0;
}
