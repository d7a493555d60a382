// The keyboard's codes as a PC gives them: a character, or 0 followed by a scan code. Every
// layer names keys from here (the hosts that make them, the menus and the field editor that
// read them).
#pragma once

#include <array>
#include <cstdint>

namespace pc::keys {

// Characters with a key of their own.
inline constexpr uint8_t kBellChar = 0x07;
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kLineFeed = 0x0A;  // Ctrl-J
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kDelChar = 0x7F;  // what most terminals send for Backspace
inline constexpr uint8_t kSpace = 0x20;

// Ctrl plus a letter gives the letter's position in the alphabet: Ctrl('A') is 0x01.
constexpr uint8_t Ctrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

// Scan codes of the extended keys (after a 0 character).
namespace scan {
inline constexpr uint8_t kCtrl2 = 0x03;     // Ctrl-2 (Ctrl-@): the PC has no character for it
inline constexpr uint8_t kShiftTab = 0x0F;
inline constexpr uint8_t kF1 = 0x3B;        // F1..F10: 0x3B..0x44
inline constexpr uint8_t kF2 = 0x3C;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kShiftF1 = 0x54;   // ..0x5D
inline constexpr uint8_t kCtrlF1 = 0x5E;    // ..0x67
inline constexpr uint8_t kAltF1 = 0x68;     // ..0x71
inline constexpr uint8_t kAltF10 = 0x71;
inline constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
inline constexpr uint8_t kShiftF11 = 0x87, kCtrlF11 = 0x89, kAltF11 = 0x8B;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kCenter = 0x4C,
                         kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52,
                         kDel = 0x53;
inline constexpr uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlPgDn = 0x76,
                         kCtrlHome = 0x77, kCtrlPgUp = 0x84, kCtrlUp = 0x8D, kCtrlDown = 0x91,
                         kCtrlIns = 0x92, kCtrlDel = 0x93;
inline constexpr uint8_t kAlt1 = 0x78;      // Alt-1..Alt-9: 0x78..0x80
inline constexpr uint8_t kAlt0 = 0x81, kAltMinus = 0x82, kAltEquals = 0x83;
// Alt with the letter keys: the scan codes of the letters' keys, A to Z.
inline constexpr std::array<uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
inline constexpr uint8_t kAltHome = 0x97, kAltUp = 0x98, kAltPgUp = 0x99, kAltLeft = 0x9B,
                         kAltRight = 0x9D, kAltEnd = 0x9F, kAltDown = 0xA0, kAltPgDn = 0xA1,
                         kAltIns = 0xA2, kAltDel = 0xA3;
}  // namespace scan

}  // namespace pc::keys
