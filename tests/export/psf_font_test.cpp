// The console-font reader on small fonts made here, its refusals, and the Debian font the
// pictures are drawn with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "export/glyphs.h"
#include "export/psf_font.h"
#include "pc/codepage437.h"

namespace {

using exporter::PsfFont;

void Le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Version 1, 256 glyphs of 16 rows; glyph g has g in every row. Its table maps g to the
// characters 'A' + g for the first three, glyph 1 also to U+263A, then a combining sequence
// that must not count as single characters.
std::string FontV1(bool table = true) {
  std::string s = "\x36\x04";
  s += static_cast<char>(table ? 0x02 : 0x00);
  s += static_cast<char>(16);
  for (int g = 0; g < 256; ++g) s += std::string(16, static_cast<char>(g));
  if (!table) return s;
  for (int g = 0; g < 256; ++g) {
    if (g < 3) Le16(s, 'A' + static_cast<unsigned>(g));
    if (g == 1) {
      Le16(s, 0x263A);
      Le16(s, 0xFFFE);
      Le16(s, 'Z');
      Le16(s, 0x0301);
    }
    Le16(s, 0xFFFF);
  }
  return s;
}

// Version 2, three glyphs 10 pixels wide (2 bytes a row) and 12 high.
std::string FontV2(uint32_t charSize = 24, std::string secondEntry = "\xC3\xA9") {
  std::string s = "\x72\xb5\x4a\x86";
  Le32(s, 0);
  Le32(s, 32);
  Le32(s, 1);
  Le32(s, 3);
  Le32(s, charSize);
  Le32(s, 12);
  Le32(s, 10);
  for (int g = 0; g < 3; ++g) s += std::string(24, static_cast<char>(0x10 + g));
  s += "A\xFF";
  s += secondEntry + "\xFE" + "e\xCC\x81" + "\xFF";  // é, then a sequence of e and a combining acute
  s += "\xE2\x94\x80\xFF";                           // ─
  return s;
}

TEST(PsfFont, ReadsBothVersionsByTheirUnicodeTables) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(exporter::ParsePsf(FontV1(), font, error)) << error;
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.glyphCount(), 256);
  EXPECT_EQ(font.glyphOfChar.at('A'), 0);
  EXPECT_EQ(font.glyphOfChar.at('C'), 2);
  EXPECT_EQ(font.glyphOfChar.at(0x263A), 1);
  EXPECT_EQ(font.glyphOfChar.count('Z'), 0u);  // only inside a sequence
  EXPECT_EQ(font.Glyph(200)[15], 200);

  ASSERT_TRUE(exporter::ParsePsf(FontV1(false), font, error)) << error;
  EXPECT_TRUE(font.glyphOfChar.empty());

  ASSERT_TRUE(exporter::ParsePsf(FontV2(), font, error)) << error;
  EXPECT_EQ(font.width, 10);
  EXPECT_EQ(font.height, 12);
  EXPECT_EQ(font.rowBytes, 2);
  EXPECT_EQ(font.glyphCount(), 3);
  EXPECT_EQ(font.glyphOfChar.at(U'é'), 1);
  EXPECT_EQ(font.glyphOfChar.at(U'─'), 2);
  EXPECT_EQ(font.glyphOfChar.count(U'e'), 0u);
  EXPECT_EQ(font.Glyph(2)[23], 0x12);
}

TEST(PsfFont, RefusesDamagedFonts) {
  const std::string v1 = FontV1();
  const std::string v2 = FontV2();
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "magic"},
      {"another format", "\x89PNG\r\n\x1a\n", "magic"},
      {"glyphs cut short", v1.substr(0, 4 + 100 * 16), "past the end"},
      {"table cut short", v1.substr(0, v1.size() - 3), "ends early"},
      {"no glyph height", std::string("\x36\x04\x00\x00", 4), "height"},
      {"v2 header cut short", v2.substr(0, 20), "header"},
      {"v2 size mismatch", FontV2(25), "does not match"},
      {"v2 table cut short", v2.substr(0, v2.size() - 1), "ends early"},
      {"v2 bad UTF-8", FontV2(24, "\xC3"), "malformed"},
  };
  for (const auto& c : cases) {
    PsfFont font;
    std::string error;
    EXPECT_FALSE(exporter::ParsePsf(c.bytes, font, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PsfFont, ReadsCompressedAndPlainFiles) {
  char dir[] = "/tmp/lantern-psf-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string gz = std::string(dir) + "/font.psf.gz";
  const std::string plain = std::string(dir) + "/font.psf";
  const std::string bytes = FontV1();
  gzFile out = gzopen(gz.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  gzclose(out);
  FILE* f = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  for (const std::string& path : {gz, plain}) {
    PsfFont font;
    std::string error;
    ASSERT_TRUE(exporter::ReadPsfFile(path, font, error)) << error;
    EXPECT_EQ(font.glyphOfChar.at('B'), 1);
  }
  PsfFont font;
  std::string error;
  EXPECT_FALSE(exporter::ReadPsfFile(std::string(dir) + "/missing.psf", font, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  unlink(gz.c_str());
  unlink(plain.c_str());
  rmdir(dir);
}

// The compiled-in glyphs are the Debian font's, found by Unicode: the shade, the line, the
// bullet and the letters are its own bitmaps, and they are not blank.
TEST(PsfFont, CompiledGlyphsAreTheConsoleFontsOwn) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(exporter::ReadPsfFile(LANTERN_CONSOLE_FONT, font, error)) << error;
  ASSERT_EQ(font.width, 8);
  ASSERT_EQ(font.height, 16);
  for (uint8_t ch : {uint8_t{'A'}, uint8_t{'g'}, uint8_t{0xB0}, uint8_t{0xC4}, uint8_t{0xDB}, uint8_t{0x07},
                     uint8_t{0x10}, uint8_t{0x18}, uint8_t{0x01}}) {
    const int glyph = font.glyphOfChar.at(pc::Cp437ToUnicode(ch));
    const exporter::Glyph& compiled = exporter::kCp437Glyphs[ch];
    int ink = 0;
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(compiled[static_cast<std::size_t>(row)], font.Glyph(glyph)[row]) << "character " << int(ch) << " row " << row;
      ink += compiled[static_cast<std::size_t>(row)] != 0;
    }
    EXPECT_GT(ink, 0) << "character " << int(ch);
  }
  EXPECT_NE(exporter::kCp437Glyphs['A'], exporter::kCp437Glyphs['B']);
  EXPECT_EQ(exporter::kCp437Glyphs[0], exporter::Glyph{});
  EXPECT_EQ(exporter::kCp437Glyphs[' '], exporter::Glyph{});
}

}  // namespace
