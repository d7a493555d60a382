// Code page 437: the PC's character set, both ways to Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The Unicode glyph a PC text screen shows for a character (0x00 shows as a blank).
char32_t Cp437ToUnicode(uint8_t ch);

// The code page 437 character for a Unicode code point, if it has one.
std::optional<uint8_t> UnicodeToCp437(char32_t cp);

// UTF-8 encoding of one code point.
std::string EncodeUtf8(char32_t cp);

// Decodes UTF-8 into code points; returns false on malformed input.
bool DecodeUtf8(std::string_view text, std::u32string& out);

}  // namespace pc
