// The key reader both menu kinds use: waits for a key (with the idle hook, the Num Lock fix-up
// and the time-out), then turns it into a menu key code.
#pragma once

#include <cstdint>

namespace menu {

enum class MenuKind : uint8_t { Vertical, Bar };

// Menu key codes besides the typed characters (upper-cased) and the hot keys' scan codes.
inline constexpr uint8_t kKeyUp = 'u';
inline constexpr uint8_t kKeyDown = 'd';
inline constexpr uint8_t kKeyLeft = 'l';
inline constexpr uint8_t kKeyRight = 'r';
inline constexpr uint8_t kKeyTakeLeft = 0x13;   // Left in a vertical menu, or Ctrl-S
inline constexpr uint8_t kKeyTakeRight = 0x04;  // Right in a vertical menu, or Ctrl-D
inline constexpr uint8_t kKeyEndUp = 0x05;      // Up in a bar menu, or Ctrl-E
inline constexpr uint8_t kKeyEndDown = 0x18;    // Down in a bar menu, or Ctrl-X
inline constexpr uint8_t kKeyEsc = 0x1B;
inline constexpr uint8_t kKeyEnter = 0x0D;
inline constexpr uint8_t kKeyNothing = 'x';

// Reads one key for the running menu; current is the row (vertical) or item (bar) under the
// bar. Sets the running menu's Enter and Esc flags and HotKeyHit.
uint8_t ReadMenuKey(uint8_t current, MenuKind kind);

}  // namespace menu
