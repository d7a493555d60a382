// The colour stack: code that paints with colours of its own saves the console layer's four
// attributes with PushColors and puts them back with PopColors. Nodes live on the PC's heap.
#pragma once

#include <cstdint>

#include "console/console_state.h"

namespace console {

// Pushes the current ColorSet; error 217 "[PushColors]" when the heap has no block larger than
// a node (8 bytes).
void PushColors();
// Pops the top ColorSet back into the four attributes; error 217 "Empty Colors Stack
// [PopColors]" when nothing was pushed.
void PopColors();

// The stack becomes empty (the form unit's start-up). Its nodes go back to the heap they were
// charged to; a heap that is gone, as after a new machine, is only forgotten.
void ResetColorStack();

}  // namespace console
