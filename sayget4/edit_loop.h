// The field editor: edits field read.CurrentIndex of the current level, stores it and leaves
// the next field to visit (1..GetCount) or -1 in read.CurrentIndex.
#pragma once

#include "sayget4/editor_state.h"

namespace sayget4 {

void EditField(ReadState& read);

}  // namespace sayget4
