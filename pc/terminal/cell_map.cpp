/*
 * Builds two tables of 256 entries, one of glyphs by character and one of pens by attribute, so
 * that a screen cell costs two lookups. The constructor fills the glyphs once; SetDisplay fills
 * the pens and must run before Cell or Border give meaningful colours, and again whenever the
 * display state changes. Cell joins one entry of each and works out which parts of the pen show.
 */
#include "pc/terminal/cell_map.h"

#include <climits>
#include <cwchar>
#include <string>

#include "pc/codepage437.h"

namespace pc::terminal {
namespace {

// The alternate-character-set letters the terminal has, and what to send for each (acsc pairs
// a VT100 letter with the terminal's own).
std::array<char, 128> AcsLetters(const std::string& acsc) {
  std::array<char, 128> letters{};
  // Checking both bytes drops an unpaired last one and keeps the step of two from passing the
  // terminator. A repeated letter takes its last pairing.
  for (const char* p = acsc.c_str(); p[0] != '\0' && p[1] != '\0'; p += 2) {
    const auto vt = static_cast<unsigned char>(p[0]);
    if (vt < 128) letters[vt] = p[1];
  }
  return letters;
}

}  // namespace

CellMap::CellMap(bool utf8, const TerminalCaps& caps) {
  // Line drawing needs both the way in and the way out; lacking either, the letters stay zero and
  // the plain characters are used.
  const bool acs = !caps.smacs.empty() && !caps.rmacs.empty();
  const std::array<char, 128> letters = acs ? AcsLetters(caps.acsc) : std::array<char, 128>{};
  for (int ch = 0; ch < 256; ++ch) {
    Glyph& glyph = glyphs_[static_cast<std::size_t>(ch)];
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    std::string bytes;
    if (utf8) {
      bytes = EncodeUtf8(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      bytes = std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x80) {
      char buffer[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state);
      if (n != static_cast<std::size_t>(-1) && n <= glyph.text.size()) bytes.assign(buffer, n);
    }
    const bool own = !bytes.empty();  // the locale has the character's own glyph
    if (!own) {
      const Fallback fallback = FallbackGlyph(static_cast<uint8_t>(ch));
      const char letter = fallback.acs != 0 ? letters[static_cast<std::size_t>(fallback.acs & 0x7F)] : '\0';
      glyph.acs = letter != '\0';
      bytes = std::string(1, glyph.acs ? letter : fallback.ascii);
    }
    if (bytes.size() > glyph.text.size()) bytes = "?";
    std::copy(bytes.begin(), bytes.end(), glyph.text.begin());
    glyph.size = static_cast<uint8_t>(bytes.size());
    glyph.blank = (ch == 0x00 || ch == 0x20 || ch == 0xFF) && !glyph.acs && (own || bytes == " ");
    glyph.block = ch == 0xDB && own;
  }
}

void CellMap::SetDisplay(bool blink, bool monochrome, ColorDepth depth) {
  monochrome_ = monochrome;
  depth_ = depth;
  const bool colour = !monochrome && depth != ColorDepth::None;
  for (int attr = 0; attr < 256; ++attr) {
    const CellLook look = LookOf(static_cast<uint8_t>(attr), blink, monochrome, depth);
    TermCell& cell = looks_[static_cast<std::size_t>(attr)];
    cell.pen.fg = static_cast<int16_t>(look.fg);
    cell.pen.bg = static_cast<int16_t>(look.bg);
    cell.pen.bold = look.bold;
    cell.pen.blink = look.blink;
    cell.pen.underline = look.underline;
    cell.pen.reverse = look.reverse;
    // Spare parts of a pen only where colours are given: on a monochrome display an underlined
    // or reverse blank shows.
    cell.shows = colour ? 0 : kShowsAll;
    // Here size is only a flag that Cell tests, not a length of text.
    cell.size = look.invisible ? 0 : 1;
  }
}

TermCell CellMap::Cell(uint8_t ch, uint8_t attr) const {
  const TermCell& look = looks_[attr];
  const Glyph& glyph = glyphs_[look.size == 0 ? ' ' : ch];  // an invisible cell is a blank
  TermCell cell;
  cell.text = glyph.text;
  cell.size = glyph.size;
  cell.pen = look.pen;
  // Set after the pen is copied, since the character set belongs to the glyph and not to the
  // attribute.
  cell.pen.acs = glyph.acs;
  cell.shows = look.shows == kShowsAll ? kShowsAll
               : glyph.blank           ? kShowsBackground
               : glyph.block           ? kShowsForeground
                                       : kShowsAll;
  return cell;
}

TermCell CellMap::Border(uint8_t border) const {
  const CellLook look = BorderLook(border, monochrome_, depth_);
  TermCell cell;
  cell.pen.fg = static_cast<int16_t>(look.fg);
  cell.pen.bg = static_cast<int16_t>(look.bg);
  cell.shows = look.bg >= 0 ? kShowsBackground : kShowsAll;
  return cell;
}

}  // namespace pc::terminal
