// The screen and menu unit's own error report: one line on the top row, a beep, a key.
#pragma once

#include <cstdint>
#include <string_view>

namespace menu {

// Writes "Error # nnn message Press any key..." on row 1 and waits for one key.
void ShowErrorLine(int16_t code, std::string_view message);

}  // namespace menu
