// The field editor's one-byte key codes: ordinary keys keep their character, the editing keys
// are Ctrl plus a letter, and the extended keys are translated to those codes. Three codes
// above 0x7F stand for keys of their own; typed as characters (Alt and the keypad digits) they
// act as those keys.
#pragma once

#include <cstdint>

#include "pc/keys.h"

namespace sayget4::edit_keys {

using pc::keys::Ctrl;

inline constexpr uint8_t kIgnored = 0x00;
inline constexpr uint8_t kWordLeft = Ctrl('A');
inline constexpr uint8_t kNothingB = Ctrl('B');   // also Ctrl-Right
inline constexpr uint8_t kLastField = Ctrl('C');
inline constexpr uint8_t kRight = Ctrl('D');
inline constexpr uint8_t kUp = Ctrl('E');         // also Shift-Tab
inline constexpr uint8_t kWordRight = Ctrl('F');
inline constexpr uint8_t kDelete = Ctrl('G');     // Del
inline constexpr uint8_t kBackspace = pc::keys::kBackspace;
inline constexpr uint8_t kTab = pc::keys::kTab;   // becomes kDown
inline constexpr uint8_t kLineFeed = pc::keys::kLineFeed;
inline constexpr uint8_t kHome = Ctrl('K');
inline constexpr uint8_t kMemo = Ctrl('L');       // Ctrl-Home
inline constexpr uint8_t kEnter = pc::keys::kEnter;
inline constexpr uint8_t kQuit = Ctrl('Q');
inline constexpr uint8_t kFirstField = Ctrl('R');
inline constexpr uint8_t kLeft = Ctrl('S');
inline constexpr uint8_t kDeleteWord = Ctrl('T');
inline constexpr uint8_t kUndo = Ctrl('U');
inline constexpr uint8_t kInsert = Ctrl('V');
inline constexpr uint8_t kEndRead = Ctrl('W');    // also Ctrl-End
inline constexpr uint8_t kDown = Ctrl('X');
inline constexpr uint8_t kClearToEnd = Ctrl('Y');
inline constexpr uint8_t kNothingZ = Ctrl('Z');   // also Ctrl-Left
inline constexpr uint8_t kEsc = pc::keys::kEsc;
inline constexpr uint8_t kEnd = 0xF0;
inline constexpr uint8_t kPgDn = 0xF1;
inline constexpr uint8_t kPgUp = 0xF2;

// An extended key's code: the table's control code, the scan code itself for the function keys
// 0x3B..0x71 (functionKey set), or kIgnored for every other scan code.
uint8_t TranslateExtended(uint8_t scan, bool& functionKey);

}  // namespace sayget4::edit_keys
