// Text from outside the program (a command-line argument) as a terminal can show it in a
// message.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Control bytes (C0, DEL, C1) and bytes that are no UTF-8 character as escapes (\e, \a,
// \xNN, ...), so that a message cannot move the cursor, retitle the window or clear the screen;
// printable UTF-8 stays as it is.
std::string ShownText(std::string_view word);

}  // namespace pc
