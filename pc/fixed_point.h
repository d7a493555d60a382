// Fixed-point text of a real number, shared by the console's write-real and the form unit's
// real fields, so that a figure written in a sentence and the same figure in a field agree.
#pragma once

#include <string>

namespace pc {

// `decimals` digits after a '.' (none and no '.' when decimals <= 0), rounded half away from
// zero; a negative value that rounds to zero has no minus sign. No padding. Not locale
// dependent. A NaN or infinity comes out as "NAN", "INF" or "-INF".
std::string FixedPoint(double value, int decimals);

}  // namespace pc
