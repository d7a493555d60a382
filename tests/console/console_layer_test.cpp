/*
 * Runs the console unit's calls on a simulated PC and compares the results with fixed values. A
 * test sets fields of Unit() or uses a setter, makes the call, then reads back Unit(), the rig's
 * screen cells, the BIOS data area or the host's tone log. Unit() keeps its state from one call to
 * the next, so a case either overwrites the fields it depends on or calls Boot, which runs the
 * unit's startup again. Anything startup reads, such as the adapter, the row count or the BIOS
 * cursor shape, must therefore be in the config before Boot.
 */
#include <string>
#include <vector>

#include "tests/support/booted.h"
#include "console/console_layer.h"
#include "pc/console.h"

namespace {

using namespace console;

class ConsoleLayer : public Booted {};

struct ColorCase {
  uint8_t nf, nb, ef, eb;
  uint8_t normal, enhanced;
};

TEST_F(ConsoleLayer, SetColorsComposesBothPairsAndTheConsoleAttribute) {
  // A foreground above 15 keeps its low four bits and sets bit 7: 20 gives 4 + 0x80 = 0x84, and 31
  // on 2 gives 0x0F + 0x20 + 0x80 = 0xAF. Background 9 is cut to 1, hence 0x17.
  const ColorCase cases[] = {
      {15, 1, 15, 1, 0x1F, 0x1F},
      {7, 0, 0, 7, 0x07, 0x70},
      {20, 0, 7, 0, 0x84, 0x07},  // above 15: blinking foreground 4
      {7, 9, 31, 2, 0x17, 0xAF},  // background masked to 0-7
  };
  for (const ColorCase& c : cases) {
    pc::ConsoleAttr() = 0xFF;  // nothing of the old attribute may survive
    SetColors(c.nf, c.nb, c.ef, c.eb);
    EXPECT_EQ(Unit().NormalColor, c.normal) << int(c.nf) << "/" << int(c.nb);
    EXPECT_EQ(Unit().EnhancedColor, c.enhanced) << int(c.ef) << "/" << int(c.eb);
    // The console takes the normal pair, not the enhanced one; the second case tells them apart,
    // with 0x07 against 0x70.
    EXPECT_EQ(pc::ConsoleAttr(), c.normal);
  }
}

TEST_F(ConsoleLayer, SetActiveGetColorHasNoBlinkRuleOrMask) {
  SetActiveGetColor(15, 5);
  EXPECT_EQ(Unit().ActiveGetColor, 0x5F);
  // Plain background * 16 + foreground: 16 + 20 = 36 = 0x24. Bit 4 of the foreground carries into
  // the background here, where SetColors would turn it into blink.
  SetActiveGetColor(20, 1);
  EXPECT_EQ(Unit().ActiveGetColor, 0x24);
  SetActiveGetColor(0, 17);
  EXPECT_EQ(Unit().ActiveGetColor, 0x10);  // 272 mod 256
}

struct RowColModeCase {
  uint8_t messageRow;
  // Passed in turn with no reset between them, so {0, 0} takes row 1 to 2 and then 3, while {1, 1}
  // takes it to 0 and back to 1.
  std::vector<uint8_t> modes;
  bool rowColMode;
  uint8_t expectedRow;
};

TEST_F(ConsoleLayer, SetRowColModeMovesMessageRowOnEveryCall) {
  const RowColModeCase cases[] = {
      {1, {0}, false, 2},     // already off: still raised
      {1, {1}, true, 0},
      {0, {1}, true, 1},      // at 0 it goes up even in row/column mode
      {3, {2}, false, 4},     // any value but 1 is off
      {1, {0, 0}, false, 3},  // twice the same mode moves it twice
      {1, {1, 1}, true, 1},
      {255, {0}, false, 0},   // byte arithmetic
  };
  for (const RowColModeCase& c : cases) {
    // Set by hand because the row left by the previous case would otherwise be the starting point.
    Unit().MessageRow = c.messageRow;
    for (uint8_t mode : c.modes) SetRowColMode(mode);
    EXPECT_EQ(Unit().RowColMode, c.rowColMode) << int(c.messageRow);
    EXPECT_EQ(Unit().MessageRow, c.expectedRow) << int(c.messageRow);
  }
}

struct ConvertCase {
  uint8_t rows;
  // ConvertRowCol changes its arguments in place: they go in as (row, column) and come out as
  // (column, row). For example (4, 85) becomes row 5 and column 86, which is cut to 80, giving
  // (80, 5).
  uint8_t first, second;  // (row, column) counted from 0
  uint8_t col, row;       // (column, row) counted from 1
};

TEST_F(ConsoleLayer, ConvertRowColSwapsCountsFromOneAndClamps) {
  const ConvertCase cases[] = {
      {25, 4, 9, 10, 5},   {25, 4, 85, 80, 5}, {25, 30, 9, 10, 25}, {25, 24, 79, 80, 25},
      {25, 255, 255, 1, 1}, // 255 + 1 wraps to 0, which becomes 1
      {50, 30, 9, 10, 31},  {50, 60, 0, 1, 50},
  };
  for (const ConvertCase& c : cases) {
    pc::MachineConfig config;
    // The row limit follows the machine: row 30 from 0 is cut to 25 on 25 rows but becomes 31 on
    // 50.
    config.rows = c.rows;
    Boot(config);
    uint8_t col = c.first, row = c.second;
    ConvertRowCol(col, row);
    EXPECT_EQ(col, c.col) << int(c.first) << "," << int(c.second) << " on " << int(c.rows);
    EXPECT_EQ(row, c.row) << int(c.first) << "," << int(c.second) << " on " << int(c.rows);
  }
}

struct SayAtCase {
  bool rowColMode;
  // These are the first and second arguments of SayAt. With rowColMode set they mean row and
  // column counted from 0, so (4, 9) lands on row 5, column 10.
  uint8_t col, row;
  std::string text;
  int atRow, atCol;          // where the text lands
  int cursorCol, cursorRow;  // (1, 1) stays when the position is off the window
};

// The cursor ends at the start column + length + 1, leaving one blank column after the text:
// "ABCD" from column 10 fills 10 to 13 and the cursor goes to 15.
TEST_F(ConsoleLayer, SayAtWritesInNormalColorAndLeavesTheCursorOneColumnOn) {
  const SayAtCase cases[] = {
      {false, 10, 5, "ABCD", 5, 10, 15, 5},
      {false, 10, 0, "AB", 1, 10, 13, 1},   // row 0 becomes 1
      {true, 4, 9, "XY", 5, 10, 13, 5},
      {true, 4, 85, "X", 5, 80, 1, 1},      // column clamped; the cursor would be off the window
      {true, 30, 9, "X", 25, 10, 12, 25},
  };
  for (const SayAtCase& c : cases) {
    Boot();
    // Normal gives 0x1E and enhanced 0x70, so text written with the wrong pair fails the attribute
    // check.
    SetColors(14, 1, 0, 7);
    Unit().RowColMode = c.rowColMode;
    pc::GotoXY(1, 1);
    SayAt(c.col, c.row, c.text);
    EXPECT_EQ(rig->RowText(c.atRow, c.atCol, static_cast<int>(c.text.size())), c.text)
        << int(c.col) << "," << int(c.row);
    EXPECT_EQ(rig->AttrAt(c.atRow, c.atCol), 0x1E);
    EXPECT_EQ(pc::WhereX(), c.cursorCol) << int(c.col) << "," << int(c.row);
    EXPECT_EQ(pc::WhereY(), c.cursorRow) << int(c.col) << "," << int(c.row);
  }
}

TEST_F(ConsoleLayer, SayAtWritesAtMost255Characters) {
  // The text starts at cell 1 and wraps at 80 columns: 255 = 3 * 80 + 15, so the last character
  // written is on row 4, column 15.
  SayAt(1, 1, std::string(300, 'x'));
  EXPECT_EQ(rig->CharAt(4, 15), 'x');  // cell 255
  EXPECT_EQ(rig->CharAt(4, 16), ' ');
}

struct CursorCase {
  pc::Adapter adapter;
  uint16_t insert, overwrite;
};

TEST_F(ConsoleLayer, CursorShapesFollowTheVideoMode) {
  const CursorCase cases[] = {
      {pc::Adapter::VGAColor, 0x0407, 0x0607},
      {pc::Adapter::CGA, 0x0407, 0x0607},
      {pc::Adapter::MDA, 0x070D, 0x0C0D},
      {pc::Adapter::VGAMono, 0x070D, 0x0C0D},
  };
  for (const CursorCase& c : cases) {
    Boot(On(c.adapter));
    const auto shape = [&] { return machine().PeekWord(pc::bda::kCursorShape); };
    Unit().InsertMode = true;
    HideCursor();
    // Bit 5 of the start line switches the cursor off in the video hardware, so 0x2020 hides it.
    EXPECT_EQ(shape(), 0x2020);
    EXPECT_FALSE(Unit().CursorVisible);
    ShowCursor();
    EXPECT_EQ(shape(), c.insert) << pc::AdapterName(c.adapter);
    EXPECT_TRUE(Unit().CursorVisible);
    // ShowCursor picks the shape from InsertMode when it is called, so a change of mode shows
    // after another ShowCursor, even with the cursor already visible.
    Unit().InsertMode = false;
    ShowCursor();
    EXPECT_EQ(shape(), c.overwrite) << pc::AdapterName(c.adapter);
  }
  HideCursor();
  // The shape is stored as given, whatever the adapter, and setting one also marks a hidden cursor
  // as visible again.
  SetCursorShape(0x0B0C);
  EXPECT_EQ(machine().PeekWord(pc::bda::kCursorShape), 0x0B0C);
  EXPECT_TRUE(Unit().CursorVisible);
}

struct StartupCursorCase {
  pc::Adapter adapter;
  bool multitasker;
  // The shape the BIOS holds at startup and the one the unit keeps. On a monochrome adapter 0x0607
  // is replaced by 0x0C0D, while another shape such as 0x0B0C is kept.
  uint16_t bios, saved;
};

TEST_F(ConsoleLayer, StartupCursorTakesTheMonochromeUnderlineForTheColourDefault) {
  const StartupCursorCase cases[] = {
      {pc::Adapter::MDA, false, 0x0607, 0x0C0D},
      {pc::Adapter::Hercules, false, 0x0607, 0x0C0D},
      {pc::Adapter::MDA, false, 0x0B0C, 0x0B0C},
      {pc::Adapter::VGAColor, false, 0x0607, 0x0607},
      // Read after the shadow buffer is found: the segment is then the multitasker's.
      {pc::Adapter::MDA, true, 0x0607, 0x0607},
  };
  for (const StartupCursorCase& c : cases) {
    pc::MachineConfig config = On(c.adapter, c.multitasker);
    config.cursorShape = c.bios;
    Boot(config);
    EXPECT_EQ(Unit().StartupCursorShape, c.saved) << pc::AdapterName(c.adapter) << " " << c.multitasker;
  }
}

TEST_F(ConsoleLayer, ScreenRowsReadsTheBiosRowByte) {
  const struct {
    pc::Adapter adapter;
    uint8_t rows, expected;
  } cases[] = {
      {pc::Adapter::VGAColor, 25, 25},
      {pc::Adapter::VGAColor, 50, 50},
      {pc::Adapter::EGA, 43, 43},
      {pc::Adapter::CGA, 25, 25},  // no row byte: 0 means 25
  };
  for (const auto& c : cases) {
    pc::MachineConfig config = On(c.adapter);
    config.rows = c.rows;
    Boot(config);
    EXPECT_EQ(ScreenRows(), c.expected) << pc::AdapterName(c.adapter);
  }
  // Poked without a new Boot: ScreenRows reads the byte at each call rather than keeping a value
  // from startup, so 49 gives 50 even on the CGA booted last.
  machine().Poke(pc::bda::kRowsMinusOne, 0);
  EXPECT_EQ(ScreenRows(), 25);
  machine().Poke(pc::bda::kRowsMinusOne, 49);
  EXPECT_EQ(ScreenRows(), 50);
}

TEST_F(ConsoleLayer, SoundBellPlaysEqualTonesWithPausesBetweenOnly) {
  // The last argument is the length of a tone and also of the pause between two. Two tones of 25
  // run from 0 to 25 and from 50 to 75.
  SetBell(1000, 2, 25);
  const uint64_t start = host().Now();
  SoundBell();
  const std::vector<pc::headless::ToneEvent>& t = host().tones;
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].hz, 0);  // tone off first
  EXPECT_EQ(t[1].hz, 1000);
  EXPECT_EQ(t[1].at, start);
  EXPECT_EQ(t[2].hz, 0);
  EXPECT_EQ(t[2].at, start + 25);
  EXPECT_EQ(t[3].hz, 1000);
  EXPECT_EQ(t[3].at, start + 50);
  EXPECT_EQ(t[4].hz, 0);
  EXPECT_EQ(t[4].at, start + 75);
  EXPECT_EQ(host().Now(), start + 75);  // no pause after the last tone
}

TEST_F(ConsoleLayer, SoundBellWithNoCountOnlyTurnsTheToneOff) {
  // The count is signed, and a negative one acts like 0: no tone and no time spent.
  for (int16_t count : {int16_t{0}, int16_t{-3}}) {
    host().tones.clear();
    SetBell(1000, count, 25);
    const uint64_t start = host().Now();
    SoundBell();
    ASSERT_EQ(host().tones.size(), 1u);
    EXPECT_EQ(host().tones[0].hz, 0);
    EXPECT_EQ(host().Now(), start);
  }
}

TEST_F(ConsoleLayer, WaitForKeyDiscardsTypeAheadIncludingExtendedKeys) {
  // These keys are the whole script, so WaitForKey has to end on them and also take each one, F1
  // with both its codes.
  host().KeyByName("F1");
  host().Text("ab");
  pc::GotoXY(5, 7);
  const std::string before = rig->RowText(7);
  WaitForKey("");
  EXPECT_EQ(machine().KeysBuffered(), 0u);
  EXPECT_EQ(host().ScriptLeft(), 0u);
  EXPECT_EQ(rig->RowText(7), before);  // an empty prompt writes nothing
  EXPECT_EQ(pc::WhereX(), 5);
}

TEST_F(ConsoleLayer, WaitForKeyShowsThePromptAndLeavesLaterKeys) {
  host().Key('a');
  // Both codes of the extended key must go. If the second were left, the ReadKey below would
  // return 0x48, an 'H', and not 'z'.
  host().Extended(0x48);
  host().Pause(1000);
  host().Key('z');
  // Differs from the startup NormalColor of 0x07, which shows that the prompt uses the console's
  // current attribute.
  pc::ConsoleAttr() = 0x1E;
  pc::GotoXY(3, 2);
  WaitForKey("Press any key");
  EXPECT_EQ(rig->RowText(2, 3, 13), "Press any key");
  EXPECT_EQ(rig->AttrAt(2, 3), 0x1E);
  EXPECT_EQ(pc::ReadKey(), 'z');  // typed after the wait ended: not thrown away
}

TEST_F(ConsoleLayer, UpCaseCharMapsLettersAndTheEightNationalOnes) {
  // The backquote and '{' are the neighbours of 'a' and 'z', so they catch a range check that is
  // off by one. 0x8E is itself a result and must map to itself.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'m', 'M'},   {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A},
      {0xA4, 0xA5}, {0x82, 0x90}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
      // unchanged
      {0x8E, 0x8E}, {'1', '1'},   {0xE1, 0xE1}, {'A', 'A'},   {'`', '`'},   {'{', '{'},
      {0x85, 0x85}, {0xA0, 0xA0}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UpCaseChar(in), out) << int(in);
}

struct StartupCase {
  pc::Adapter adapter;
  bool multitasker;
  uint16_t segment, offset;
  bool snowCheck, shadow;
};

TEST_F(ConsoleLayer, StartupFindsTheScreenBufferSnowCheckAndShadow) {
  // Without a multitasker the segment is 0xB000 for monochrome and 0xB800 for colour. With one,
  // the three adapters tried get the shadow buffer at 0x7000:0x0100, and the CGA loses its snow
  // check because writes no longer go to display memory.
  const StartupCase cases[] = {
      {pc::Adapter::MDA, false, 0xB000, 0, false, false},
      {pc::Adapter::Hercules, false, 0xB000, 0, false, false},
      {pc::Adapter::CGA, false, 0xB800, 0, true, false},
      {pc::Adapter::EGA, false, 0xB800, 0, false, false},
      {pc::Adapter::VGAColor, false, 0xB800, 0, false, false},
      {pc::Adapter::VGAMono, false, 0xB000, 0, false, false},
      {pc::Adapter::MCGAColor, false, 0xB800, 0, true, false},  // no EGA information service
      {pc::Adapter::CGA, true, 0x7000, 0x0100, false, true},
      {pc::Adapter::MDA, true, 0x7000, 0x0100, false, true},
      {pc::Adapter::VGAColor, true, 0x7000, 0x0100, false, true},
  };
  for (const StartupCase& c : cases) {
    Boot(On(c.adapter, c.multitasker));
    const std::string name = std::string(pc::AdapterName(c.adapter)) + (c.multitasker ? " +mt" : "");
    EXPECT_EQ(Unit().VideoSegment, c.segment) << name;
    EXPECT_EQ(Unit().VideoOffset, c.offset) << name;
    EXPECT_EQ(Unit().SnowCheck, c.snowCheck) << name;
    EXPECT_EQ(Unit().ShadowBufferActive, c.shadow) << name;
  }
}

TEST_F(ConsoleLayer, StartupPutsBackTheDefaults) {
  // Moves the settings away from their defaults first, so that the checks after Boot cannot pass
  // on values that were never touched. SetRowColMode(1) also takes MessageRow from 1 to 0.
  SetColors(15, 4, 14, 2);
  SetActiveGetColor(1, 1);
  SetBell(440, 3, 10);
  SetRowColMode(1);
  EnableEscape();
  Unit().InsertMode = true;
  HideCursor();
  Boot();
  EXPECT_EQ(Unit().NormalColor, 0x07);
  EXPECT_EQ(Unit().EnhancedColor, 0x70);
  EXPECT_EQ(Unit().ActiveGetColor, 0);
  EXPECT_EQ(Unit().BellFrequency, 550);
  // With a default count of 0, SoundBell makes no sound until SetBell is called.
  EXPECT_EQ(Unit().BellCount, 0);
  EXPECT_EQ(Unit().BellDuration, 100);
  EXPECT_FALSE(Unit().RowColMode);
  EXPECT_EQ(Unit().MessageRow, 1);
  EXPECT_FALSE(Unit().EscapeExits);
  EXPECT_FALSE(Unit().InsertMode);
  EXPECT_TRUE(Unit().CursorVisible);
}

}  // namespace
