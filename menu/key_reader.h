// The key reader both menu kinds use: waits for a key (with the idle hook, the Num Lock fix-up
// and the time-out), then turns it into a menu key code.
#pragma once

#include <cstdint>

#include "pc/keys.h"

namespace menu {

enum class MenuKind : uint8_t { Vertical, Bar };

// Menu key codes besides the typed characters (upper-cased) and the hot keys' scan codes.
inline constexpr uint8_t kKeyUp = 'u';
inline constexpr uint8_t kKeyDown = 'd';
inline constexpr uint8_t kKeyLeft = 'l';
inline constexpr uint8_t kKeyRight = 'r';
// Typed control characters keep their codes, so these are also Ctrl-S, Ctrl-D, Ctrl-E, Ctrl-X.
inline constexpr uint8_t kKeyTakeLeft = pc::keys::Ctrl('S');   // Left in a vertical menu
inline constexpr uint8_t kKeyTakeRight = pc::keys::Ctrl('D');  // Right in a vertical menu
inline constexpr uint8_t kKeyEndUp = pc::keys::Ctrl('E');      // Up in a bar menu
inline constexpr uint8_t kKeyEndDown = pc::keys::Ctrl('X');    // Down in a bar menu
inline constexpr uint8_t kKeyEsc = pc::keys::kEsc;
inline constexpr uint8_t kKeyEnter = pc::keys::kEnter;
inline constexpr uint8_t kKeyNothing = 'x';

// Reads one key for the running menu; current is the row (vertical) or item (bar) under the
// bar. Sets the running menu's Enter and Esc flags and HotKeyHit.
uint8_t ReadMenuKey(uint8_t current, MenuKind kind);

}  // namespace menu
