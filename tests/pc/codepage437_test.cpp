/*
 * Checks the conversions between code page 437 bytes, Unicode code points and UTF-8. One test
 * takes all 256 bytes out to Unicode and UTF-8 and back, the next two pin chosen glyphs and code
 * points without a character, and the last feeds broken UTF-8. The tests share no state.
 */
#include "pc/codepage437.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, EveryCharacterGoesToUnicodeAndBack) {
  std::set<char32_t> seen;
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t cp = pc::Cp437ToUnicode(static_cast<uint8_t>(ch));
    seen.insert(cp);
    // 0x00 shows as a blank, which reads back as the space.
    const uint8_t back = ch == 0 ? 0x20 : static_cast<uint8_t>(ch);
    EXPECT_EQ(pc::UnicodeToCp437(cp), back) << "character " << ch;
    std::u32string decoded;
    ASSERT_TRUE(pc::DecodeUtf8(pc::EncodeUtf8(cp), decoded));
    EXPECT_EQ(decoded, std::u32string(1, cp));
  }
  EXPECT_EQ(seen.size(), 255u) << "only 0x00 and 0x20 share a glyph";
}

TEST(CodePage437, GraphicGlyphsWhereTheControlsWere) {
  EXPECT_EQ(pc::Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(pc::Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(pc::Cp437ToUnicode(0x07), U'\u2022');
  EXPECT_EQ(pc::Cp437ToUnicode(0x0D), U'\u266A');
  EXPECT_EQ(pc::Cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(pc::Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(pc::Cp437ToUnicode(0xB0), U'\u2591');
  EXPECT_EQ(pc::Cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(pc::Cp437ToUnicode(0xE1), U'\u00DF');
  // 0xFF must not give U+0020, or it would collide with the space and the round trip above would
  // count 254 code points.
  EXPECT_EQ(pc::Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(CodePage437, OtherCodePointsHaveNoCharacter) {
  EXPECT_EQ(pc::UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro came later
  EXPECT_EQ(pc::UnicodeToCp437(U'\u4E00'), std::nullopt);
  EXPECT_EQ(pc::UnicodeToCp437(0x7F), std::nullopt);  // DEL is no glyph
  EXPECT_EQ(pc::UnicodeToCp437(0x0A), std::nullopt);
  EXPECT_EQ(pc::UnicodeToCp437(U'A'), 0x41);
}

TEST(CodePage437, MalformedUtf8IsRefused) {
  std::u32string out;
  EXPECT_FALSE(pc::DecodeUtf8("\xc3", out));
  EXPECT_FALSE(pc::DecodeUtf8("\xc3(", out));
  EXPECT_FALSE(pc::DecodeUtf8("\xff", out));
  // out has been through three refused calls, so the comparison below also shows that they leave
  // no stray character in the result.
  EXPECT_TRUE(pc::DecodeUtf8("a\xe2\x95\x94", out));
  EXPECT_EQ(out, U"a\u2554");
}

}  // namespace
