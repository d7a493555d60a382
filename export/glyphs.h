// The 8 x 16 glyphs of the 256 code page 437 characters, taken at build time from a console
// font of the Debian system (see export/CMakeLists.txt), so the program needs no font file.
#pragma once

#include <array>
#include <cstdint>

namespace exporter {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Row 0 first; bit 7 is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;

extern const std::array<Glyph, 256> kCp437Glyphs;
// The font file the glyphs came from, for the record.
extern const char* const kGlyphSource;

}  // namespace exporter
