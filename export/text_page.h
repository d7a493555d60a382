// The screen as plain text: 25 lines of 80 characters in UTF-8, trailing blanks kept.
#pragma once

#include <string>

#include "export/tour.h"

namespace exporter {

std::string ScreenText(const Screen& screen);

}  // namespace exporter
