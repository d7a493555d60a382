// Console bitmap fonts in the PC screen-font formats (version 1 and 2), as Debian ships them
// under /usr/share/consolefonts, gzip-compressed or not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

struct PsfFont {
  int width = 0;   // pixels
  int height = 0;  // pixels, also the bytes per glyph row count
  int rowBytes = 0;
  std::vector<uint8_t> glyphs;           // glyphCount * height * rowBytes, top row first
  std::map<char32_t, int> glyphOfChar;   // from the font's Unicode table; first glyph wins
  int glyphCount() const { return height * rowBytes == 0 ? 0 : static_cast<int>(glyphs.size()) / (height * rowBytes); }
  // One glyph's rows; bit 7 of the first byte is the leftmost pixel.
  const uint8_t* Glyph(int index) const { return glyphs.data() + index * height * rowBytes; }
};

// Parses a font file (the bytes after any gzip layer); false with the reason on bad input.
bool ParsePsf(std::string_view bytes, PsfFont& font, std::string& error);

// Reads a font file from disk, unpacking gzip when the file is compressed.
bool ReadPsfFile(const std::string& path, PsfFont& font, std::string& error);

}  // namespace exporter
