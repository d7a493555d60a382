/*
 * Turns the bytes of a console font into glyph bitmaps and a map from characters to glyph numbers.
 * ReadPsfFile unpacks the file into memory and passes it to ParsePsf, which picks a parser by the
 * magic number. Either parser sets the glyph dimensions, has TakeGlyphs copy the bitmaps, then
 * reads the character table behind them if the flags announce one. The dimensions must be set
 * first, because the size of the bitmap block and the start of the table follow from them.
 */
#include "export/psf_font.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/codepage437.h"

namespace exporter {
namespace {

// Console fonts are a few KiB; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 4u << 20;
// Bounds width and height alike, so a row is at most 8 bytes and a glyph at most 512.
constexpr int kMaxGlyphSide = 64;

// Little-endian, with no bounds check: the caller makes sure that at + 3 is inside b. The casts
// through uint8_t keep a byte of 0x80 or more from being sign-extended where char is signed.
uint32_t Le32(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t Le16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Needs font.height and font.rowBytes already set and count within the parsers' limits. The room
// left is compared by subtraction, after at is known to lie within the file, so a huge offset
// cannot wrap a sum.
bool TakeGlyphs(std::string_view bytes, std::size_t at, int count, PsfFont& font, std::string& error) {
  const std::size_t size = static_cast<std::size_t>(count) * static_cast<std::size_t>(font.height * font.rowBytes);
  if (bytes.size() < at || bytes.size() - at < size) {
    error = "the glyphs run past the end of the file";
    return false;
  }
  font.glyphs.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return true;
}

// Version 1: a 4-byte header, 8-pixel-wide glyphs, a table of 16-bit code points per glyph.
bool ParseV1(std::string_view bytes, PsfFont& font, std::string& error) {
  const auto mode = static_cast<uint8_t>(bytes[2]);
  font.width = 8;
  font.rowBytes = 1;
  font.height = static_cast<uint8_t>(bytes[3]);
  if (font.height == 0 || font.height > kMaxGlyphSide) {
    error = "glyph height " + std::to_string(font.height) + " is out of range";
    return false;
  }
  // At height 16 the 256 glyphs take 4096 bytes, so a table would start at byte 4100.
  const int count = (mode & 0x01) != 0 ? 512 : 256;
  if (!TakeGlyphs(bytes, 4, count, font, error)) return false;
  if ((mode & 0x06) == 0) return true;  // no Unicode table

  std::size_t at = 4 + font.glyphs.size();
  for (int glyph = 0; glyph < count; ++glyph) {
    bool sequence = false;  // after 0xFFFE come combining sequences, not single characters
    for (;;) {
      if (at + 2 > bytes.size()) {
        error = "the Unicode table ends early";
        return false;
      }
      const uint16_t v = Le16(bytes, at);
      at += 2;
      // 0xFFFF closes this glyph's entry and the next one belongs to the following glyph. After
      // 0xFFFE the values are still read, to reach that end, but not stored.
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) sequence = true;
      if (!sequence) font.glyphOfChar.emplace(v, glyph);
    }
  }
  return true;
}

// Version 2: a 32-byte header with the sizes, any width, a UTF-8 table per glyph.
bool ParseV2(std::string_view bytes, PsfFont& font, std::string& error) {
  if (bytes.size() < 32) {
    error = "the header is cut short";
    return false;
  }
  const uint32_t headerSize = Le32(bytes, 8);
  const uint32_t flags = Le32(bytes, 12);
  const uint32_t count = Le32(bytes, 16);
  const uint32_t charSize = Le32(bytes, 20);
  const uint32_t height = Le32(bytes, 24);
  const uint32_t width = Le32(bytes, 28);
  if (height == 0 || height > kMaxGlyphSide || width == 0 || width > kMaxGlyphSide) {
    error = "glyph size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range";
    return false;
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  // Rows are padded to whole bytes: a width of 12 gives 2 bytes, so at height 24 the header must
  // state 48 bytes a glyph.
  font.rowBytes = static_cast<int>((width + 7) / 8);
  if (charSize != height * static_cast<uint32_t>(font.rowBytes)) {
    error = "the glyph size in bytes does not match its width and height";
    return false;
  }
  // Checked before count is cast to int and multiplied: 65536 glyphs of 512 bytes come to 32 MiB,
  // which still fits.
  if (count == 0 || count > 65536 || headerSize < 32) {
    error = "the header's glyph count or size is out of range";
    return false;
  }
  // The glyphs start where the header says it ends, so a header longer than 32 bytes is skipped
  // over.
  if (!TakeGlyphs(bytes, headerSize, static_cast<int>(count), font, error)) return false;
  if ((flags & 0x01) == 0) return true;

  std::size_t at = headerSize + font.glyphs.size();
  for (uint32_t glyph = 0; glyph < count; ++glyph) {
    // 0xFF and 0xFE never occur in UTF-8, so both markers can be searched for before anything is
    // decoded.
    const std::size_t end = bytes.find('\xFF', at);
    if (end == std::string_view::npos) {
      error = "the Unicode table ends early";
      return false;
    }
    std::string_view entry = bytes.substr(at, end - at);
    // Without a 0xFE the search gives npos, and the minimum keeps the whole entry.
    entry = entry.substr(0, std::min(entry.size(), entry.find('\xFE')));  // single characters only
    std::u32string chars;
    if (!pc::DecodeUtf8(entry, chars)) {
      error = "the Unicode table holds malformed UTF-8 for glyph " + std::to_string(glyph);
      return false;
    }
    // emplace leaves an existing key alone, which is how the first glyph wins.
    for (char32_t c : chars) font.glyphOfChar.emplace(c, static_cast<int>(glyph));
    at = end + 1;
  }
  return true;
}

}  // namespace

// The font is reset first, so nothing of an earlier one remains. After a failure it may be partly
// filled and should not be used.
bool ParsePsf(std::string_view bytes, PsfFont& font, std::string& error) {
  font = PsfFont();
  if (bytes.size() >= 4 && bytes[0] == '\x36' && bytes[1] == '\x04') return ParseV1(bytes, font, error);
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x72\xb5\x4a\x86") return ParseV2(bytes, font, error);
  error = "not a console font (no screen-font magic number)";
  return false;
}

bool ReadPsfFile(const std::string& path, PsfFont& font, std::string& error) {
  // gzread passes an uncompressed file through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[16384];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The limit counts unpacked bytes and is tested after every chunk, so a small compressed file
    // cannot grow without end in memory.
    if (bytes.size() > kMaxFileBytes) {
      gzclose(file);
      error = path + ": too large for a console font";
      return false;
    }
  }
  const bool failed = n < 0;
  gzclose(file);
  if (failed) {
    error = path + ": the compressed data is damaged";
    return false;
  }
  if (!ParsePsf(bytes, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace exporter
