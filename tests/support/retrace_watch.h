// Watching a retrace wait from inside: at the first read of the CGA status port, which comes
// before the access it guards, the watch notes one screen byte and changes one cell of memory
// or of the screen. What the access then reads and writes shows its order: a load made before
// the wait does not see the change, a load made after it does, and a store made after the wait
// was not yet there when the port was first read.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace testing_support {

struct RetraceWatch {
  uint32_t watched = 0;         // a screen byte noted at the first status read
  uint8_t* memoryToChange = 0;  // a byte of the program's memory set to 'X' then
  uint32_t screenToChange = 0;  // a screen byte set to 'Z' then
  int reads = 0;
  uint8_t seen = 0;

  static RetraceWatch& Current() {
    static RetraceWatch watch;
    return watch;
  }
  static void OnPortRead(uint16_t port) {
    RetraceWatch& w = Current();
    if (port != 0x3DA || w.reads++ > 0) return;
    w.seen = pc::M().Peek(w.watched);
    if (w.memoryToChange != nullptr) *w.memoryToChange = 'X';
    if (w.screenToChange != 0) pc::M().Poke(w.screenToChange, 'Z');
  }
  // Starts watching the next access on the current machine.
  static RetraceWatch& Start(uint32_t watched, uint8_t* memoryToChange = nullptr, uint32_t screenToChange = 0) {
    RetraceWatch& w = Current();
    w = RetraceWatch{watched, memoryToChange, screenToChange, 0, 0};
    pc::M().onPortRead = OnPortRead;
    return w;
  }
};

}  // namespace testing_support
