// The READ driver's own form-wide value, beside ReadGets (sayget4.h).
#pragma once

#include <cstdint>

namespace sayget4 {

// The cursor shape found when a READ starts, put back when it ends. A READ run by a hook
// inside another READ replaces it while it runs and gives the outer READ's value back when it
// ends, so each READ ends with the shape it found.
extern uint16_t ReadCursorShape;

}  // namespace sayget4
