// The ScreenRecord format, shared by the painter that decodes records and the screen compiler
// that builds them: a 12-byte header, the tokens, and a menu trailer when the header asks for one.
// Header-only, so the build-time tools need nothing else of the screen unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen::record {

// Header bytes, in this order.
inline constexpr std::size_t kSignatureByte = 0;  // 'S'
inline constexpr std::size_t kFormatByte = 1;     // 3
inline constexpr std::size_t kTopByte = 2;        // the rectangle, rows and columns from 1
inline constexpr std::size_t kLeftByte = 3;
inline constexpr std::size_t kBottomByte = 4;
inline constexpr std::size_t kRightByte = 5;
inline constexpr std::size_t kBorderByte = 6;     // border colour; the blank line's background
inline constexpr std::size_t kMenuColorByte = 7;  // copied into MenuColor on every paint
inline constexpr std::size_t kModeByte = 8;       // ModeControl for SetBlinkMode
// Bytes 9 and 10 are reserved (0, never read).
inline constexpr std::size_t kHasMenuByte = 11;   // not 0: a menu trailer follows the tokens
inline constexpr std::size_t kHeaderSize = 12;

inline constexpr uint8_t kSignature = 'S';
inline constexpr uint8_t kFormat = 3;

// Tokens are told apart by their second byte: a run of one cell, a literal stretch of cells,
// or else a single cell (character, attribute). A run or literal's first byte is its count.
inline constexpr uint8_t kCellRun = 0xFF;      // count, 0xFF, character, attribute
inline constexpr uint8_t kCellLiteral = 0x00;  // count, 0x00, then count cells
inline constexpr std::size_t kMaxTokenCount = 255;

// The trailer: the menu rectangle's top, left, bottom and right.
inline constexpr std::size_t kTrailerSize = 4;

// Cell counts that make a record a full screen (24 or 25 rows of 80); any other is a window.
inline constexpr std::size_t kFullScreen24 = 24 * 80;
inline constexpr std::size_t kFullScreen25 = 25 * 80;

}  // namespace screen::record
