/*
 * Checks the reading of screen text into a ScreenText and the packing of a ScreenText into a byte
 * record. The parser tests start from one good sample, change or delete lines of it, and compare
 * the values read or the file, line and wording of the error. The encoder tests build a ScreenText
 * by hand and compare the tokens after the 12-byte header with tokens written out in the test. The
 * last test joins both halves: it parses the screen files of a directory, encodes them and decodes
 * the records back into the same cells.
 */
#include "tools/screen_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tools::EncodeScreenRecord;
using tools::ParseScreenText;
using tools::ScreenText;
using Bytes = std::vector<uint8_t>;

// A 2 x 3 window; the line numbers matter to the error table below.
const std::vector<std::string> kSample = {
    "# sample screen",             // 1
    "name    Sample",              // 2
    "number  5",                   // 3
    "rows    3 4",                 // 4
    "cols    10 12",               // 5
    "border  0",                   // 6
    "menu    0x0C   # comment",    // 7
    "mode    0x29",                // 8
    "legend",                      // 9
    "  . 0x07",                    // 10
    "  h 10     # bright green",   // 11
    "end",                         // 12
    "chars",                       // 13
    "|a░•|",                       // 14
    "| | |  # a bar inside a row",   // 15
    "end",                         // 16
    "colors",                      // 17
    "|.hh|",                       // 18
    "|...|",                       // 19
    "end",                         // 20
};

struct Edit {
  int line;                         // 1-based line of kSample
  std::optional<std::string> text;  // nullopt deletes the line
};

std::string Join(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// Edit lines count in the untouched kSample: deleted lines stay as empty slots until the edits are
// done, so one edit does not shift the next. A text may itself hold '\n' and so add a line. The
// line must lie in 1-20, as the index is not checked.
std::string Edited(const std::vector<Edit>& edits) {
  std::vector<std::optional<std::string>> lines(kSample.begin(), kSample.end());
  for (const auto& e : edits) lines[static_cast<std::size_t>(e.line - 1)] = e.text;
  std::vector<std::string> kept;
  for (const auto& l : lines) {
    if (l) kept.push_back(*l);
  }
  return Join(kept);
}

TEST(ParseScreenText, ReadsKeysLegendAndCells) {
  ScreenText s;
  std::string error;
  ASSERT_TRUE(ParseScreenText(Join(kSample), "sample.screen", s, error)) << error;
  EXPECT_EQ(s.name, "Sample");
  EXPECT_EQ(s.number, 5);
  EXPECT_EQ(s.top, 3);
  EXPECT_EQ(s.bottom, 4);
  EXPECT_EQ(s.left, 10);
  EXPECT_EQ(s.right, 12);
  EXPECT_EQ(s.border, 0);
  EXPECT_EQ(s.menuColor, 0x0C);
  EXPECT_EQ(s.mode, 0x29);
  EXPECT_EQ(s.chars, (Bytes{'a', 0xB0, 0x07, ' ', '|', ' '}));
  EXPECT_EQ(s.attrs, (Bytes{0x07, 0x0A, 0x0A, 0x07, 0x07, 0x07}));
}

TEST(ParseScreenText, AcceptsCrLfAndSingleValueRectangle) {
  std::vector<std::string> lines = kSample;
  lines[3] = "rows 25";
  lines[4] = "cols 80";
  lines[13] = "|•|";
  lines[14] = "|x|";
  lines[17] = "|h|";
  // The higher index goes first: with 14 gone the colors row would sit at 17, and erasing 18 would
  // take the block's 'end' instead.
  lines.erase(lines.begin() + 18);  // the second colors row
  lines.erase(lines.begin() + 14);  // the second chars row
  ScreenText s;
  std::string error;
  ASSERT_TRUE(ParseScreenText(Join(lines, "\r\n"), "one.screen", s, error)) << error;
  EXPECT_EQ(s.top, 25);
  EXPECT_EQ(s.bottom, 25);
  EXPECT_EQ(s.left, 80);
  EXPECT_EQ(s.right, 80);
  EXPECT_EQ(s.chars, Bytes{0x07});
  EXPECT_EQ(s.attrs, Bytes{0x0A});
}

// One faulty input and the message it must give. The line is that of the edited text, which
// differs from the edit's own line when the fault shows elsewhere or lines were added or removed.
// The fragment may stand anywhere in the message.
struct ErrorCase {
  const char* what;
  std::vector<Edit> edits;
  int line;
  const char* fragment;
};

TEST(ParseScreenText, ReportsFaultsWithFileAndLine) {
  const std::vector<ErrorCase> cases = {
      {"unknown key", {{6, "colour 3"}}, 6, "unknown key 'colour'"},
      {"missing key", {{8, std::nullopt}}, 19, "missing key 'mode'"},
      {"key given twice", {{1, "number 6"}}, 3, "given twice (first on line 1)"},
      {"row 0", {{4, "rows 0 2"}}, 4, "rows must lie in 1-25"},
      {"row 26", {{4, "rows 24 26"}}, 4, "rows must lie in 1-25"},
      {"column 81", {{5, "cols 79 81"}}, 5, "cols must lie in 1-80"},
      {"inverted rows", {{4, "rows 4 3"}}, 4, "first value is greater than the last"},
      {"not a number", {{3, "number five"}}, 3, "number must be"},
      {"border not a byte", {{6, "border 0x100"}}, 6, "not a byte"},
      {"name not an identifier", {{2, "name 3D-Page"}}, 2, "identifier"},
      {"name a keyword", {{2, "name co_await"}}, 2, "name 'co_await' is a C++ keyword"},
      {"name an alternative token", {{2, "name bitand"}}, 2, "name 'bitand' is a C++ keyword"},
      {"name a macro", {{2, "name UINT16_MAX"}}, 2, "name 'UINT16_MAX' is a name of the standard headers"},
      {"name a global type", {{2, "name int_least32_t"}}, 2, "is a name of the standard headers"},
      {"name of the catalogue's code", {{2, "name CatalogueEntry"}}, 2, "is taken by the generated catalogue"},
      {"name with '__'", {{2, "name Page__1"}}, 2, "reserved in C++ (it contains '__')"},
      {"name with leading '_'", {{2, "name _page"}}, 2, "reserved in C++ (it begins with '_')"},
      {"number 38", {{3, "number 38"}}, 3, "number must be 1-37"},
      {"unknown key with controls", {{6, "col\x1bour\r 3"}}, 6, "unknown key 'col\\x1bour\\r'"},
      {"C1 control glyph", {{14, "|a\u009Bb|"}}, 14, "U+009B has no code page 437"},
      {"chars row too short", {{14, "|a░|"}}, 14, "row has 2 glyphs, expected 3"},
      {"colors row too long", {{19, "|....|"}}, 19, "row has 4 glyphs, expected 3"},
      {"too few chars rows", {{15, std::nullopt}}, 15, "chars has 1 rows, expected 2"},
      {"too many colors rows", {{19, "|...|\n|...|"}}, 21, "colors has 3 rows, expected 2"},
      {"glyph outside code page 437", {{14, "|a€b|"}}, 14, "U+20AC '€' has no code page 437 character"},
      {"tab in a row", {{14, "|a\tb|"}}, 14, "U+0009 has no code page 437 character"},
      {"malformed UTF-8", {{14, "|a\xFF" "b|"}}, 14, "malformed UTF-8"},
      {"colour letter not in legend", {{18, "|.hx|"}}, 18, "glyph 3: colour letter U+0078 'x' is not in the legend"},
      {"legend letter twice", {{11, "  . 0x0A"}}, 11, "legend letter '.' defined twice (first on line 10)"},
      {"legend value too big", {{11, "  h 0x100"}}, 11, "legend value '0x100' is not a byte"},
      {"legend value not a number", {{11, "  h green"}}, 11, "legend value 'green' is not a byte"},
      {"legend letter '|'", {{11, "  | 0x0A"}}, 11, "legend letter must be printable ASCII"},
      {"row without opening '|'", {{14, "a░•|"}}, 14, "row must start with '|'"},
      {"row without closing '|'", {{14, "|a░•"}}, 14, "row must end with '|'"},
      {"text after closing '|'", {{14, "|a░•| x"}}, 14, "text after the closing '|'"},
      {"block not closed", {{20, std::nullopt}}, 17, "block not closed with 'end'"},
      {"missing block", {{9, std::nullopt}, {10, std::nullopt}, {11, std::nullopt}, {12, std::nullopt}},
       16, "missing 'legend' block"},
      {"second chars block", {{17, "chars"}}, 17, "second 'chars' block (first on line 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenText s;
    std::string error;
    EXPECT_FALSE(ParseScreenText(Edited(c.edits), "bad.screen", s, error));
    const std::string prefix = "bad.screen:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
}

std::string FullScreenText(int top, int bottom) {
  std::ostringstream os;
  os << "name Full\nnumber 1\nrows " << top << " " << bottom << "\ncols 1 80\nborder 0\nmenu 0\nmode 0x29\n"
     << "legend\n  . 7\nend\nchars\n";
  for (int r = top; r <= bottom; ++r) os << '|' << std::string(80, ' ') << "|\n";
  os << "end\ncolors\n";
  for (int r = top; r <= bottom; ++r) os << '|' << std::string(80, '.') << "|\n";
  os << "end\n";
  return os.str();
}

TEST(ParseScreenText, TwentyFourRowFullScreenMustBeStoredAsRows2To25) {
  ScreenText s;
  std::string error;
  EXPECT_TRUE(ParseScreenText(FullScreenText(2, 25), "full.screen", s, error)) << error;
  EXPECT_TRUE(ParseScreenText(FullScreenText(1, 25), "full.screen", s, error)) << error;
  // Rows 1-24 and 2-25 both make 24 x 80 = 1920 cells, so only the first row tells them apart;
  // 1-25 makes 2000 and may start at row 1.
  EXPECT_FALSE(ParseScreenText(FullScreenText(1, 24), "full.screen", s, error));
  EXPECT_EQ(error, "full.screen:3: a 24-row full screen is stored as rows 2 25");
}

// ---- encoder

ScreenText Window(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, const std::string& chars, Bytes attrs) {
  // The caller must pass one char and one attribute for each cell of the rectangle, as nothing
  // here checks it.
  ScreenText s;
  s.name = "W";
  s.number = 1;
  s.top = top;
  s.left = left;
  s.bottom = bottom;
  s.right = right;
  s.menuColor = 0x0C;
  s.mode = 0x29;
  s.chars.assign(chars.begin(), chars.end());
  s.attrs = std::move(attrs);
  return s;
}

Bytes Tokens(const ScreenText& s) {
  const Bytes record = EncodeScreenRecord(s);
  return Bytes(record.begin() + 12, record.end());
}

ScreenText FullScreen(int rows, uint8_t ch, uint8_t attr) {
  const std::size_t n = static_cast<std::size_t>(rows) * 80;
  return Window(rows == 24 ? 2 : 1, 1, 25, 80, std::string(n, static_cast<char>(ch)), Bytes(n, attr));
}

// A run token is count, 0xFF, character, attribute. The count is cut to one byte, so it must not
// exceed 255.
void AppendRun(Bytes& out, std::size_t count, uint8_t ch, uint8_t attr) {
  out.insert(out.end(), {static_cast<uint8_t>(count), 0xFF, ch, attr});
}

TEST(EncodeScreenRecord, WritesHeader) {
  ScreenText s = Window(25, 4, 25, 6, "abc", {0x4F, 0xCF, 0x1F});
  s.border = 0x03;
  s.mode = 0x09;
  const Bytes record = EncodeScreenRecord(s);
  ASSERT_GE(record.size(), 12u);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 12),
            (Bytes{'S', 3, 25, 4, 25, 6, 0x03, 0x0C, 0x09, 0, 0, 0}));
}

TEST(EncodeScreenRecord, RunsNeedThreeEqualCells) {
  // Two equal cells stay single; three make a run; the same character in another colour breaks a run.
  const ScreenText s = Window(1, 1, 1, 8, "AABBBDDD", {7, 7, 7, 7, 7, 7, 7, 0x0F});
  EXPECT_EQ(Tokens(s), (Bytes{'A', 7, 'A', 7, 3, 0xFF, 'B', 7, 'D', 7, 'D', 7, 'D', 0x0F}));
}

TEST(EncodeScreenRecord, MarkerAttributesGoIntoLiterals) {
  // Attributes 0x00 and 0xFF would read as token markers in a single cell.
  const ScreenText s = Window(1, 1, 1, 7, "wxyzvvv", {0x00, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Tokens(s), (Bytes{2, 0x00, 'w', 0x00, 'x', 0xFF,  // literal of two
                              'y', 0x07,                        // single
                              1, 0x00, 'z', 0x00,               // literal of one
                              3, 0xFF, 'v', 0x00}));            // a run may carry 0x00
}

TEST(EncodeScreenRecord, WindowRowsEndOnTokenBoundaries) {
  // Twelve equal cells in 3 rows of 4 must give three runs of 4, not one of 12, because a window
  // is encoded row by row.
  const ScreenText runs = Window(3, 10, 5, 13, std::string(12, 'Q'), Bytes(12, 0x07));
  Bytes expected;
  for (int r = 0; r < 3; ++r) AppendRun(expected, 4, 'Q', 0x07);
  EXPECT_EQ(Tokens(runs), expected);

  const ScreenText literals = Window(3, 10, 4, 11, "abcd", Bytes(4, 0x00));
  EXPECT_EQ(Tokens(literals), (Bytes{2, 0x00, 'a', 0, 'b', 0, 2, 0x00, 'c', 0, 'd', 0}));
}

TEST(EncodeScreenRecord, FullScreenIsOneStreamWithRunsSplitAt255) {
  for (const int rows : {24, 25}) {
    SCOPED_TRACE(rows);
    const ScreenText s = FullScreen(rows, 0xB0, 0x1F);
    Bytes expected;
    std::size_t left = static_cast<std::size_t>(rows) * 80;
    for (; left > 255; left -= 255) AppendRun(expected, 255, 0xB0, 0x1F);
    AppendRun(expected, left, 0xB0, 0x1F);  // 135 or 215: the rest crosses rows
    EXPECT_EQ(Tokens(s), expected);
  }
}

TEST(EncodeScreenRecord, SplitRemainderBelowThreeCellsIsSingle) {
  ScreenText s = FullScreen(24, 'B', 0x07);
  // 257 equal cells are one run of 255 plus 2 cells, too few for a second run, so they come out as
  // singles. The 1663 'B' cells left make six full runs and one of 133.
  for (std::size_t i = 0; i < 257; ++i) s.chars[i] = 'A';
  Bytes expected;
  AppendRun(expected, 255, 'A', 0x07);
  expected.insert(expected.end(), {'A', 0x07, 'A', 0x07});
  for (int k = 0; k < 6; ++k) AppendRun(expected, 255, 'B', 0x07);
  AppendRun(expected, 1920 - 257 - 6 * 255, 'B', 0x07);
  EXPECT_EQ(Tokens(s), expected);
}

TEST(EncodeScreenRecord, LiteralsSplitAt255) {
  ScreenText s = FullScreen(25, ' ', 0x07);
  // Neighbours differ, so no run forms, and attribute 0x00 forces literals. The 300 cells split
  // into a literal of 255 (2 + 510 bytes) and one of 45 (2 + 90 bytes).
  for (std::size_t i = 0; i < 300; ++i) {
    s.chars[i] = i % 2 == 0 ? 'a' : 'b';
    s.attrs[i] = 0x00;
  }
  const Bytes tokens = Tokens(s);
  ASSERT_GE(tokens.size(), 2u + 510 + 2 + 90);
  EXPECT_EQ(tokens[0], 255);
  EXPECT_EQ(tokens[1], 0x00);
  EXPECT_EQ(tokens[2 + 510], 45);
  EXPECT_EQ(tokens[2 + 510 + 1], 0x00);
  Bytes rest(tokens.begin() + 2 + 510 + 2 + 90, tokens.end());
  Bytes expected;
  for (int k = 0; k < 6; ++k) AppendRun(expected, 255, ' ', 0x07);
  AppendRun(expected, 1700 - 6 * 255, ' ', 0x07);
  EXPECT_EQ(rest, expected);
}

// ---- the shipped screen files

// Decodes the tokens as the painter reads them; fails when a window row does not end on a token.
bool Decode(const Bytes& record, std::size_t width, std::size_t count, Bytes& chars, Bytes& attrs,
            std::string& why) {
  // Cell counts of 1920 and 2000 mark a full screen, whose tokens may cross rows. chars and attrs
  // must come in empty, since the size of chars is the count of cells decoded so far.
  const bool full = count == 1920 || count == 2000;
  std::size_t p = 12;
  while (chars.size() < count) {
    if (p + 2 > record.size()) return why = "record ends early", false;
    const uint8_t a = record[p], b = record[p + 1];
    const std::size_t before = chars.size();
    // The second byte tells the token kind: 0xFF is a run of a cells, 0x00 a literal with a pairs
    // to follow, and another value is the attribute of the single cell a.
    if (b == 0xFF) {
      chars.insert(chars.end(), a, record[p + 2]);
      attrs.insert(attrs.end(), a, record[p + 3]);
      p += 4;
    } else if (b == 0x00) {
      for (std::size_t k = 0; k < a; ++k) {
        chars.push_back(record[p + 2 + 2 * k]);
        attrs.push_back(record[p + 3 + 2 * k]);
      }
      p += 2 + 2 * static_cast<std::size_t>(a);
    } else {
      chars.push_back(a);
      attrs.push_back(b);
      p += 2;
    }
    // Compares the row of the token's first cell with that of its last. With width 4 and 2 cells
    // done, a run of 4 ends on cell 5, so 2 / 4 = 0 and 5 / 4 = 1 differ and decoding fails.
    if (!full && before / width != (chars.size() - 1) / width) return why = "token crosses a row end", false;
  }
  // The record must end with the token that completes the cells; bytes left over are a fault too.
  if (p != record.size()) return why = "bytes after the last cell", false;
  return true;
}

TEST(ShippedScreens, ParseEncodeAndFollowTheCatalogueRules) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(LANTERN_SCREENS_DIR)) {
    if (entry.path().extension() != ".screen") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    // Read in binary so the parser gets the bytes as stored, CRs included. The extra parentheses
    // keep this from being read as a function declaration.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScreenText s;
    std::string error;
    ASSERT_TRUE(ParseScreenText(content, entry.path().string(), s, error)) << error;
    EXPECT_EQ(s.name, entry.path().stem().string());
    EXPECT_EQ(s.border, 0);
    EXPECT_EQ(s.menuColor, s.name == "TitleScreen" ? 0x00 : 0x0C);
    EXPECT_EQ(s.mode, s.name == "HintHelp" ? 0x09 : 0x29);

    const std::size_t width = static_cast<std::size_t>(s.right - s.left + 1);
    Bytes chars, attrs;
    std::string why;
    EXPECT_TRUE(Decode(EncodeScreenRecord(s), width, s.chars.size(), chars, attrs, why)) << why;
    EXPECT_EQ(chars, s.chars);
    EXPECT_EQ(attrs, s.attrs);
  }
  // Guards against a directory with no .screen file, where the loop would check nothing and the
  // test would pass.
  EXPECT_GT(files, 0);
}

}  // namespace
