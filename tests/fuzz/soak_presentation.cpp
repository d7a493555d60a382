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
  // Mostly the keys that move about the presentation (Down, Up, Left, Right, Shift-Tab, F1,
  // F2, Enter, Tab, Space, hot letters); one in sixteen any byte at all, which also ends the
  // program now and then (Esc, Q) and makes pauses and bursts of type-ahead.
  const std::vector<uint8_t> common = {0x80, 0x81, 0x80, 0x81, 0x81, 0x82, 0x83, 0x8A, 0x8B, 0x8B,
                                       0x8C, 0x0D, 0x09, ' ',  'g',  'm',  'r',  'w',  'v',  's',
                                       'a',  'c',  't',  'h',  'p',  'l',  'n'};
  // Segments of keys, each on a machine of its own (adapter, multitasker, rows, COUNTRY).
  constexpr uint64_t kSegment = 50000;
  std::vector<uint8_t> bytes;
  fuzz::PresentationFigures f;
  const auto start = std::chrono::steady_clock::now();
  const auto run = [&] {
    const fuzz::PresentationFigures g = fuzz::RunPresentationOn(bytes.data(), bytes.size());
    f.keys += g.keys;
    f.checks += g.checks;
    f.menuChecks += g.menuChecks;
    f.boots += g.boots;
    f.exits += g.exits;
    bytes.clear();
  };
  for (uint64_t made = 0, segmentEnd = 0; made < keys;) {
    if (made >= segmentEnd) {
      if (!bytes.empty()) run();
      bytes.push_back(static_cast<uint8_t>(random() & 0xFF));  // the machine
      segmentEnd = made + kSegment;
    }
    const uint64_t r = random();
    if (r % 16 != 0) {
      bytes.push_back(common[(r >> 8) % common.size()]);
      ++made;
    } else {
      const auto b = static_cast<uint8_t>(r >> 16);
      bytes.push_back(b);
      if (b == 0x00 || b >= 0xF0) bytes.push_back(static_cast<uint8_t>(r >> 24));
      // Bursts and pauses shape the timing of the keys that follow; they are no keys.
      if (b < 0xC0 || b >= 0xF0) ++made;
    }
  }
  run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("keys %llu, checks %llu (main menu %llu), boots %llu, ends by the program %llu, %.1f s\n",
              static_cast<unsigned long long>(f.keys), static_cast<unsigned long long>(f.checks),
              static_cast<unsigned long long>(f.menuChecks), static_cast<unsigned long long>(f.boots),
              static_cast<unsigned long long>(f.exits), seconds);
  return 0;
}
