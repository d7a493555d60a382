// The READ driver's own form-wide value, beside ReadGets (sayget4.h).
#pragma once

#include <cstdint>

namespace sayget4 {

// The cursor shape found when a READ starts, put back when it ends. One form-wide value: a READ
// run by a hook inside another READ replaces it, so the outer READ ends with the shape that was
// showing when the inner one began.
extern uint16_t ReadCursorShape;

}  // namespace sayget4
