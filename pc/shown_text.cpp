/*
 * Turns a byte string into text that a terminal prints without acting on it. ASCII is copied or
 * escaped byte by byte. A higher byte starts an attempt to decode one UTF-8 character, which is
 * copied whole or, on failure, gives up only its first byte as an escape, so the scan resumes at
 * the very next byte.
 */
#include "pc/shown_text.h"

#include <cstdio>

namespace pc {

std::string ShownText(std::string_view word) {
  std::string text;
  const auto hex = [&text](unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(byte));
    text += code;
  };
  for (std::size_t i = 0; i < word.size();) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte < 0x80) {
      switch (byte) {
        // Doubled, so that an escape in the result cannot be mistaken for the same characters in
        // the word.
        case '\\': text += "\\\\"; break;
        case '\a': text += "\\a"; break;
        case '\b': text += "\\b"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\v': text += "\\v"; break;
        case '\f': text += "\\f"; break;
        case '\r': text += "\\r"; break;
        case 0x1B: text += "\\e"; break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            hex(byte);
          } else {
            text += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 character from U+00A0 on is kept; anything else byte by byte.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    char32_t code = byte & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    // The length test keeps word[i + k] below inside the word when a character is cut off at its
    // end.
    bool whole = length != 0 && byte <= 0xF4 && i + length <= word.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(word[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    // The smallest code that needs each length. C0 AF decodes to 0x2F, below 0x80, so both bytes
    // end up as escapes.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    whole = whole && code >= kLeast[length] && code >= 0xA0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (whole) {
      text.append(word.substr(i, length));
      i += length;
    } else {
      hex(byte);
      ++i;
    }
  }
  return text;
}

}  // namespace pc
