// The byte floor on small frames whose least cost can be worked out by hand. Each case paints
// a screen of 4 x 20 (`before`), then the frame (`after`, more bytes on the same terminal);
// the floor of the frame must be the figure worked out, and the bytes the floor found, sent
// after `before` to a fresh terminal, must show the same screen.
#include "tests/bench/byte_floor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "tests/bench/shadow_terminal.h"

namespace bench {
namespace {

constexpr int kRows = 4, kCols = 20;
// With the cursor hidden, the floor pays nothing for where the cursor ends, so a case whose
// `before` starts with this counts the cost of the cells alone.
const std::string kHide = "\x1b[?25l";
const std::string kRowOfX(20, 'x');

// `before` and `after` go to one terminal in turn, so `after` starts with the cursor and pen
// `before` left. `least` counts bytes, and `why` spells out a sequence of that length, shown only
// when the figure is missed.
struct Case {
  const char* name;
  const char* term;
  std::string before;
  std::string after;
  std::size_t least;
  const char* why;
  bool crlf = false;
};

// In the tab stop case the cursor starts in column 0 and X belongs in column 7: HT goes to 8, BS
// back to 7, and X makes 3 bytes, where ESC[7C X takes 5. In the merged reset, ESC[;32m is 6 bytes
// and A the seventh; ESC[22;32m A would be 9.
const Case kCases[] = {
    {"nothing changes", "xterm-256color", kHide + "ab", "", 0, "no bytes at all"},
    {"a glyph at the cursor", "xterm-256color", kHide + "ab", "c", 1, "c"},
    {"a glyph past blanks", "xterm-256color", kHide, "\x1b[1;6HX", 5, "ESC[5C X (the five blanks again cost one more)"},
    {"a tab stop and a backspace", "xterm-256color", kHide, "\x1b[1;8HX", 3, "HT BS X"},
    {"back to a tab stop", "xterm-256color", kHide + "\x1b[1;13H", "\x1b[1;9HX", 3, "CR HT X"},
    {"down a row in the same column", "xterm-256color", kHide + "abc", "\x1b[2;4HX", 2, "LF X"},
    {"down a row through ONLCR", "xterm-256color", kHide + "abc", "\x1b[2;4HX", 5, "ESC[2d X", true},
    {"the start of the next row", "xterm-256color", kHide + "abc", "\x1b[2;1HX", 3, "CR LF X"},
    {"an unchanged cell written again", "xterm-256color", kHide + "abcdefgh", "\x1b[1;1HX\x1b[1;3HY", 4, "CR X b Y"},
    {"a colour of the 256", "xterm-256color", kHide, "\x1b[38;5;123mA", 12, "ESC[38;5;123m A"},
    {"the pen the last frame left", "xterm-256color", kHide + "\x1b[38;5;123mA", "B", 1, "B"},
    {"a bright colour of the 16", "xterm-256color", kHide, "\x1b[91mA", 6, "ESC[91m A"},
    {"a reset instead of four changes", "xterm-256color", kHide + "\x1b[1;4;31;44m", "\x1b[mA", 4, "ESC[m A"},
    {"a reset merged with a colour", "xterm-256color", kHide + "\x1b[1;31m", "\x1b[22;32mA", 7, "ESC[;32m A"},
    {"a blank takes the next glyph's foreground", "xterm-256color", kHide, "\x1b[31;44m A", 10, "ESC[31;44m SP A"},
    {"bright as bold on eight colours", "linux", kHide, "\x1b[1;31mA", 8, "ESC[1;31m A"},
    {"an erase to the end of the row", "xterm-256color", kHide + kRowOfX + "\x1b[H", "\x1b[44m\x1b[K", 8,
     "ESC[44m ESC[K"},
    {"an erase of ten in a row", "xterm-256color", kHide + kRowOfX + "\x1b[H", "\x1b[3G\x1b[10X", 7, "x x ESC[10X"},
    {"an erase behind the cursor", "xterm-256color", kHide + "xxxxxxxxxx", "\x1b[1K", 4, "ESC[1K"},
    {"a run inside a run", "xterm-256color", kHide + kRowOfX + "\x1b[H", "\x1b[44m\x1b[K\x1b[6G\x1b[42m\x1b[10X", 22,
     "ESC[44m ESC[K ESC[5C ESC[42m ESC[10X"},
    {"the whole screen in a colour of the 256", "xterm-256color", kHide, "\x1b[48;5;19m\x1b[J", 13,
     "ESC[48;5;19m ESC[J"},
    {"no erase in a colour without bce", "screen-256color", kHide + kRowOfX + "\x1b[H", "\x1b[44m" + std::string(20, ' '),
     25, "ESC[44m and 20 blanks"},
    {"the whole screen without bce", "screen-256color", kHide, "\x1b[48;5;19m" + std::string(80, ' '), 90,
     "ESC[48;5;19m and 80 blanks"},
    {"the last column and on to the next row", "xterm-256color", kHide + std::string(18, 'a'), "bcd", 3, "b c d"},
    {"a glyph where the cursor waits to wrap", "xterm-256color", kHide + std::string(20, 'a'), "\x1b[2;1HX", 1, "X"},
    {"down from the last column", "xterm-256color", kHide + "\x1b[1;20H", "\x1b[2;20HX", 2, "LF X"},
    {"down from a cursor that waits to wrap", "xterm-256color", kHide + std::string(20, 'a'), "\x1b[2;20HX", 5,
     "ESC[2d X"},
    {"the cursor where it shows", "xterm-256color", "ab", "\x1b[3;5H", 4, "LF LF SP SP"},
    {"the cursor hidden", "xterm-256color", "ab", kHide, 6, "ESC[?25l"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ByteFloorCases : public ::testing::TestWithParam<Case> {};

TEST_P(ByteFloorCases, ReachesTheLeastWorkedOutByHand) {
  const Case& c = GetParam();
  Entry entry = EntryOf(c.term);
  // ONLCR is a setting of the tty and no part of a terminfo entry, so the case supplies it.
  entry.crlf = c.crlf;
  ShadowTerminal t(kRows, kCols);
  t.Feed(c.before);
  const Screen before = t.Now();
  t.Feed(c.after);
  const Screen after = t.Now();

  const Floor floor = ByteFloor(before, after, entry, true);
  EXPECT_EQ(floor.bytes, c.least) << c.why << "; found: " << ::testing::PrintToString(floor.witness);
  // Ties the count to the bytes themselves, so a path whose cost was added up wrongly shows even
  // where the total matches the figure.
  EXPECT_EQ(floor.witness.size(), floor.bytes) << ::testing::PrintToString(floor.witness);

  // The bytes found make the same screen. What the tty adds (CR before LF) is already in them.
  ShadowTerminal replay(kRows, kCols);
  // The witness relies on the state `before` leaves: in the case of the pen the last frame left it
  // is B alone, which a fresh terminal would show in the default colour.
  replay.Feed(c.before);
  replay.Feed(floor.witness);
  const Screen shown = replay.Now();
  for (std::size_t i = 0; i < after.cells.size(); ++i) {
    EXPECT_TRUE(LookSame(shown.cells[i], after.cells[i]))
        << "row " << i / kCols << " col " << i % kCols << ": '" << shown.cells[i].text << "' for '" << after.cells[i].text
        << "'; found: " << ::testing::PrintToString(floor.witness);
  }
  // A hidden cursor may end anywhere. Where it shows, row and column are compared as one number:
  // row 2, column 4 gives 2 * 20 + 4 = 44.
  if (after.cursorVisible) {
    EXPECT_EQ(shown.cursorRow * kCols + shown.cursorCol, after.cursorRow * kCols + after.cursorCol);
  }
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique, so
// two case names must differ in more than punctuation and spaces.
INSTANTIATE_TEST_SUITE_P(Frames, ByteFloorCases, ::testing::ValuesIn(kCases), [](const auto& param) {
  std::string name;
  for (const char* p = param.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A frame the floor cannot be above: what any writer sends for it is at least the floor.
TEST(ByteFloor, IsNoMoreThanWhatAWriterSent) {
  const std::string frame =
      "\x1b[2;3H\x1b[38;5;87;48;5;16mG\x1b[38;5;83meneral\x1b[7X\x1b[3;4H\x1b[38;5;231;48;5;124mVersion\x1b[4;1H"
      "\x1b[0;5;48;5;124m\xe2\x86\x91\xe2\x86\x93  \x1b[25;48;5;19m\xe2\x96\x91\xe2\x96\x91";
  // The emulator is the same for both types, and only what the floor may use differs. Without bce
  // the seven coloured blanks of ESC[7X must be written as 7 bytes instead of 4, and the total
  // still has to stay within the frame.
  for (const char* term : {"xterm-256color", "screen-256color"}) {
    ShadowTerminal t(kRows, kCols);
    t.Feed(kHide);
    const Screen before = t.Now();
    t.Feed(frame);
    const Floor floor = ByteFloor(before, t.Now(), EntryOf(term));
    // Without this a floor of 0 would pass the check below.
    EXPECT_GT(floor.bytes, 0u) << term;
    EXPECT_LE(floor.bytes, frame.size()) << term;
  }
}

}  // namespace
}  // namespace bench
