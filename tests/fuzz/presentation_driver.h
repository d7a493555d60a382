// The whole presentation run headless on arbitrary bytes taken as keys, with the virtual
// clock, and the invariants checked after every key. Used by the fuzz target and the soak run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct PresentationFigures {
  uint64_t keys = 0;    // keys handed to the program
  uint64_t checks = 0;  // invariant checks made (one after every key, and at every end)
  uint64_t menuChecks = 0;  // of which in the main menu
  uint64_t boots = 0;   // machines booted (the presentation starts again after it ends)
  uint64_t exits = 0;   // ends of the program by itself (Q, Esc)
};

// How the bytes become keys:
//   first byte     the machine: adapter, multitasker, keyboard, rows, COUNTRY
//   0x00 s         the extended key with scan code s
//   0x01-0x7F      that character
//   0x80-0xBF      one of the extended keys the system reads (arrows, F1-F12, with Shift, ...)
//   0xC0-0xDF      the next (b & 0x1F) + 2 keys arrive at once, as type-ahead
//   0xE0-0xEF      a pause of (b - 0xDF) * 400 ms before the next key
//   0xF0-0xFF c    the character c (any code page 437 code, 0 included)
// A broken invariant prints what broke to stderr and aborts.
PresentationFigures RunPresentationOn(const uint8_t* data, std::size_t size);

}  // namespace fuzz
