// Screen access by adapter, the painter's decoding and settings, and the window stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "menu/menu_engine.h"
#include "pc/console.h"
#include "pc/headless/headless_host.h"
#include "screen/painter.h"
#include "screen/video.h"
#include "screen/window_stack.h"
#include "tests/support/boot.h"
#include "tests/support/leak_check.h"
#include "tests/support/retrace_watch.h"

namespace {

using pc::Adapter;
using pc::MachineConfig;
using pc::headless::Rig;

using testing_support::On;

// A booted machine, reached as unit.rig as the tests below read it.
struct Unit {
  explicit Unit(const MachineConfig& config = MachineConfig()) : booted(testing_support::BootMachine(config)) {}
  std::unique_ptr<Rig> booted;
  // Refers into booted, which must stay declared before it: members are initialised in the order
  // of their declaration.
  Rig& rig = *booted;
};

// A small record builder: header, then tokens as given.
std::vector<uint8_t> Record(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                            std::vector<uint8_t> tokens, uint8_t mode = 0x29, uint8_t border = 0,
                            uint8_t menuColor = 0x0C) {
  // Two bytes of signature, the rectangle as top, left, bottom, right, then border, menu colour,
  // mode and three zeros. The menu tests set the last byte to 1 and append the menu's rectangle
  // after the tokens.
  const std::array<uint8_t, 12> header = {'S', 3, top, left, bottom, right, border, menuColor, mode, 0, 0, 0};
  std::vector<uint8_t> r(header.size() + tokens.size());
  std::copy(header.begin(), header.end(), r.begin());
  std::copy(tokens.begin(), tokens.end(), r.begin() + header.size());
  return r;
}

// A full 24-row screen of one cell, as runs.
std::vector<uint8_t> FullScreen(uint8_t rows, uint8_t ch, uint8_t attr, uint8_t border = 0) {
  std::vector<uint8_t> tokens;
  int cells = rows * 80;
  while (cells > 0) {
    // A run's count is a single byte, so the 1920 cells of 24 rows become seven runs of 255 and
    // one of 135. Runs continue across the ends of rows.
    const int n = cells > 255 ? 255 : cells;
    tokens.insert(tokens.end(), {static_cast<uint8_t>(n), 0xFF, ch, attr});
    cells -= n;
  }
  // 24 rows occupy rows 2 to 25 and leave row 1 to the painter; 25 rows start at the top.
  return Record(rows == 24 ? 2 : 1, 1, 25, 80, tokens, 0x29, border);
}

struct AdapterCase {
  const char* name;
  Adapter adapter;
  uint8_t egaAL;
  // What DetectAdapter must answer. On an EGA the low byte repeats egaAL: 0x10 gives 0x0410.
  uint16_t word;
  // Offset of the screen within segment 0xB000: 0x8000 leads to address 0xB8000, 0 to the
  // monochrome buffer.
  uint16_t offset;
  bool snow;
  bool color;
  // How SetBlinkMode reaches the adapter: by a write to port 0x3D8, by a BIOS call, or not at all.
  enum { kNothing, kPort, kBios } blink;
};

TEST(VideoStartup, AdapterTable) {
  const std::array<AdapterCase, 11> cases = {{
      {"MDA", Adapter::MDA, 3, 0x0010, 0x0000, false, false, AdapterCase::kNothing},
      {"Hercules", Adapter::Hercules, 3, 0x0020, 0x0000, false, false, AdapterCase::kNothing},
      {"Hercules Plus", Adapter::HerculesPlus, 3, 0x2110, 0x0000, false, false, AdapterCase::kNothing},
      {"CGA", Adapter::CGA, 3, 0x03D4, 0x8000, true, true, AdapterCase::kPort},
      {"EGA colour", Adapter::EGA, 0x03, 0x0403, 0x8000, false, true, AdapterCase::kBios},
      {"EGA other AL", Adapter::EGA, 0x10, 0x0410, 0x8000, false, false, AdapterCase::kBios},
      {"VGA colour", Adapter::VGAColor, 3, 0x0500, 0x8000, false, true, AdapterCase::kBios},
      {"VGA mono", Adapter::VGAMono, 3, 0x0501, 0x0000, false, false, AdapterCase::kBios},
      {"MCGA colour", Adapter::MCGAColor, 3, 0x0600, 0x8000, false, true, AdapterCase::kBios},
      {"MCGA mono", Adapter::MCGAMono, 3, 0x0601, 0x8000, false, false, AdapterCase::kBios},
      {"EGA other AL", Adapter::EGA, 0x01, 0x0401, 0x8000, false, false, AdapterCase::kBios},
  }};
  for (const AdapterCase& c : cases) {
    for (bool multitasker : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (multitasker ? " under a multitasker" : ""));
      MachineConfig config = On(c.adapter, multitasker);
      config.egaInfoAL = c.egaAL;
      Unit unit(config);
      EXPECT_EQ(screen::DetectAdapter(), c.word);
      // On an EGA only the AL value 3 counts as colour among those tried; 0x10 and 0x01 do not.
      EXPECT_EQ(screen::IsColorDisplay(), c.color);
      if (multitasker) {
        EXPECT_EQ(screen::Unit().ScreenSegment, pc::Machine::kShadowSegment);
        EXPECT_EQ(screen::Unit().ScreenOffset, pc::Machine::kShadowOffset);
        // The shadow is not adapter memory, so even a CGA needs no snow check here.
        EXPECT_FALSE(screen::Unit().ScreenSnowCheck);
        EXPECT_TRUE(screen::Unit().ScreenShadowActive);
      } else {
        EXPECT_EQ(screen::Unit().ScreenSegment, 0xB000);
        EXPECT_EQ(screen::Unit().ScreenOffset, c.offset);
        EXPECT_EQ(screen::Unit().ScreenSnowCheck, c.snow);
        EXPECT_FALSE(screen::Unit().ScreenShadowActive);
      }
      // Expected in both runs: the attribute segment is the adapter's and does not follow the
      // shadow.
      EXPECT_EQ(screen::Unit().AttrSegment, c.offset == 0 ? 0xB000 : 0xB800);

      pc::Machine& m = *unit.rig.machine;
      // Both logs are emptied so that what follows looks only at the traffic of SetBlinkMode.
      m.portLog.clear();
      m.int10Log.clear();
      // 0x09 is the text mode value 0x29 with bit 5, the blinking bit, cleared.
      screen::SetBlinkMode(0x09);
      const bool wrotePort = !m.portLog.empty() && m.portLog.back().port == 0x3D8 &&
                             m.portLog.back().value == 0x09;
      bool calledBios = false;
      // BIOS function 0x1003 with BL 0 turns blinking off, which frees the top attribute bit for
      // bright backgrounds.
      for (const pc::Regs& r : m.int10Log) calledBios |= r.ax == 0x1003 && r.bl() == 0;
      EXPECT_EQ(wrotePort, c.blink == AdapterCase::kPort);
      EXPECT_EQ(calledBios, c.blink == AdapterCase::kBios);
      // Adapters that SetBlinkMode leaves alone keep the blinking they had, so nothing is claimed
      // about them.
      if (c.blink != AdapterCase::kNothing) {
        EXPECT_FALSE(m.Visible().blink);
      }
    }
  }
}

TEST(VideoStartup, VgaReportingAnOlderDisplayIsNotColour) {
  for (uint8_t code : {uint8_t{0x04}, uint8_t{0x02}, uint8_t{0x01}}) {
    MachineConfig config = On(Adapter::VGAColor);
    // The machine is still a colour VGA, but the display code it reports is replaced, and the
    // answer changes from 0x0500 to the 0x0501 of a monochrome one.
    config.displayCodeOverride = code;
    Unit unit(config);
    EXPECT_EQ(screen::DetectAdapter(), 0x0501);
    EXPECT_FALSE(screen::IsColorDisplay());
  }
}

TEST(VideoStartup, KeyboardAndCursorFromTheBiosDataArea) {
  MachineConfig config;
  config.enhancedKeyboard = false;
  // The BIOS keeps the start line in the high byte and the end line in the low one, here 11 and
  // 12; the menu's cursor shape takes the word as it stands.
  config.cursorShape = 0x0B0C;
  Unit unit(config);
  EXPECT_FALSE(screen::Unit().EnhancedKeyboard);
  EXPECT_EQ(screen::Unit().MenuCursorShape, 0x0B0C);
}

TEST(ScreenCopies, SnowCheckWaitsOnTheStatusPortPerCell) {
  Unit unit(On(Adapter::CGA));
  ASSERT_TRUE(screen::Unit().ScreenSnowCheck);
  const std::array<uint8_t, 6> cells = {'a', 0x1E, 'b', 0x1E, 'c', 0x1E};
  unit.rig.machine->portLog.clear();
  screen::CopyCellsIn(cells.data(), screen::ScreenAddress(3, 5), 3);
  EXPECT_EQ(unit.rig.RowText(3, 5, 3), "abc");
  std::array<uint8_t, 6> back{};
  screen::CopyCellsOut(screen::ScreenAddress(3, 5), back.data(), 3);
  EXPECT_EQ(back, cells);
  // Changes only the attribute bytes of columns 5 to 7, so the characters copied before must
  // survive.
  screen::WriteAttrRun(3, 3, 5, 0x4F);
  EXPECT_EQ(unit.rig.AttrAt(3, 7), 0x4F);
  EXPECT_EQ(unit.rig.CharAt(3, 7), 'c');
  // A count of 0 writes nothing, and column 5 keeps its 0x4F.
  screen::WriteAttrRun(0, 3, 5, 0x11);
  EXPECT_EQ(unit.rig.AttrAt(3, 5), 0x4F);
}

TEST(ScreenCopies, NeverWriteBeyondTheScreenBuffer) {
  Unit unit;
  pc::Machine& m = *unit.rig.machine;
  // The text buffer is 80 * 25 cells of two bytes, 4000 in all.
  const uint32_t end = 0xB8000 + 4000;
  std::vector<uint8_t> cells(400, 0x41);
  // Only 11 cells remain from column 70 of the last row. Without clipping the other 189 would fill
  // 378 bytes past the end, within the 400 examined below.
  screen::CopyCellsIn(cells.data(), screen::ScreenAddress(25, 70), 200);
  screen::WriteAttrRun(300, 25, 70, 0x4F);
  for (uint32_t a = end; a < end + 400; ++a) ASSERT_EQ(m.Peek(a), 0) << a;
  EXPECT_EQ(unit.rig.CharAt(25, 80), 0x41);
}

TEST(ScreenCopies, UnderSnowCheckingEachAccessFallsAfterItsWait) {
  using testing_support::RetraceWatch;
  Unit unit(On(Adapter::CGA));
  ASSERT_TRUE(screen::Unit().ScreenSnowCheck);
  const uint32_t cell = screen::ScreenAddress(3, 5);

  // CopyCellsIn: the source cell is loaded before the wait, the screen stored after it.
  std::array<uint8_t, 2> source = {'a', 0x1E};
  RetraceWatch& in = RetraceWatch::Start(cell, &source[0]);
  screen::CopyCellsIn(source.data(), cell, 1);
  // Still the character from before the call: a change made to the source during the wait comes
  // too late to reach the screen.
  EXPECT_EQ(unit.rig.CharAt(3, 5), 'a');
  // What the screen held at the moment of the wait. It was still blank, so the store came
  // afterwards.
  EXPECT_EQ(in.seen, ' ');

  // CopyCellsOut: the wait comes first, then the load from the screen.
  std::array<uint8_t, 2> out{};
  RetraceWatch::Start(cell, nullptr, cell);
  screen::CopyCellsOut(cell, out.data(), 1);
  // The copy above left an 'a' in this cell, so the 'Z' was put there during the wait and loaded
  // after it.
  EXPECT_EQ(out[0], 'Z');

  // WriteAttrRun: the store after the wait.
  RetraceWatch& attr = RetraceWatch::Start(cell + 1);
  screen::WriteAttrRun(1, 3, 5, 0x4F);
  // The attribute of the first copy was still there at the wait, so 0x4F had not been stored yet.
  EXPECT_EQ(attr.seen, 0x1E);
  EXPECT_EQ(unit.rig.AttrAt(3, 5), 0x4F);
}

// A row or column of 0 names cells before the buffer: they are not written, and a run that
// goes on into the buffer still sets the cells it reaches there.
TEST(ScreenCopies, AttributeRunsAreClippedAtTheBuffersStart) {
  struct Case {
    const char* what;
    uint32_t count;
    int row, col;
    int reached;  // cells of row 1 from column 1 that take the attribute
  };
  // Cells count on from row to row. Three cells from column 0 of row 1 put one before the buffer
  // and two in it; 82 cells from row 0 put 80 before and two in it. Column 0 of row 2 is cell (2 -
  // 1) * 80 - 1 = 79, counted from zero, which is column 80 of row 1.
  const std::array<Case, 4> cases = {{
      {"column 0 of row 1", 3, 1, 0, 2},
      {"row 0", 82, 0, 1, 2},
      {"row 0, all before", 80, 0, 1, 0},
      {"column 0 of row 2 is row 1's last cell", 1, 2, 0, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Unit unit;
    pc::Machine& m = *unit.rig.machine;
    const uint32_t start = 0xB8000;
    // Marks the bytes before the buffer. Row 0 begins 160 bytes ahead of it, so 400 cover what an
    // unclipped run would touch.
    for (uint32_t a = start - 400; a < start; ++a) m.Poke(a, 0xA5);
    screen::WriteAttrRun(c.count, c.row, c.col, 0x4F);
    for (uint32_t a = start - 400; a < start; ++a) ASSERT_EQ(m.Peek(a), 0xA5) << std::hex << a;
    for (int col = 1; col <= 4; ++col) {
      EXPECT_EQ(unit.rig.AttrAt(1, col), col <= c.reached ? 0x4F : 0x07) << col;
      EXPECT_EQ(unit.rig.CharAt(1, col), ' ');
    }
    EXPECT_EQ(unit.rig.AttrAt(1, 80), c.row == 2 ? 0x4F : 0x07);
  }
}

TEST(Painter, FullScreenOf24RowsBlanksRowOneByAdapter) {
  struct Case {
    Adapter adapter;
    uint8_t border;
    // Attribute expected in row 1. Where the border is set its colour becomes the background, 4
    // giving 0x40 and 9 giving 0x90; on the other adapters it is 0x07.
    uint8_t blank;
    bool setsBorder;
  };
  const std::array<Case, 8> cases = {{
      {Adapter::CGA, 0, 0x00, true},      {Adapter::VGAColor, 0, 0x00, true},
      {Adapter::MCGAColor, 0, 0x00, true}, {Adapter::EGA, 0, 0x07, false},
      {Adapter::MDA, 0, 0x07, false},     {Adapter::Hercules, 0, 0x07, false},
      {Adapter::VGAColor, 4, 0x40, true}, {Adapter::VGAColor, 9, 0x90, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(pc::AdapterName(c.adapter) + std::string(" border ") + std::to_string(c.border));
    Unit unit(On(c.adapter));
    const auto record = FullScreen(24, 0xB0, 0x1F, c.border);
    screen::PaintScreen(record.data());
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(unit.rig.CharAt(1, col), ' ');
      ASSERT_EQ(unit.rig.AttrAt(1, col), c.blank);
    }
    EXPECT_EQ(unit.rig.CharAt(2, 1), 0xB0);
    EXPECT_EQ(unit.rig.AttrAt(25, 80), 0x1F);
    // The picture starts at row 2, so the menu rows need no shift; a picture that starts at row 1
    // sets it to 1.
    EXPECT_EQ(screen::Unit().MenuRowShift, 0);
    EXPECT_EQ(unit.rig.machine->Border(), c.setsBorder ? c.border : 0);
  }
}

TEST(Painter, FullScreenOf25RowsCoversAllAndShiftsTheNextMenu) {
  Unit unit;
  const auto record = FullScreen(25, 'x', 0x1E);
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(unit.rig.RowText(25), std::string(80, 'x'));
  EXPECT_EQ(screen::Unit().MenuRowShift, 1);
}

// The second byte of a pair decides how it is read. 0xFF makes the first byte a count and the next
// pair the cell to repeat, 0x00 announces that many literal cells, and another value makes the
// pair a cell of its own. Within a literal these values are plain attributes, as for 'a' with 0x00
// and 'b' with 0xFF.
TEST(Painter, WindowTokensAndTheScreenAround) {
  Unit unit;
  // Row 1: a run of 3, a single cell; row 2: a literal of 4 holding black on black.
  const auto record = Record(10, 20, 11, 23,
                             {3, 0xFF, '-', 0x1B, 'X', 0x4E,
                              4, 0x00, 'a', 0x00, 'b', 0xFF, 'c', 0x07, 'd', 0x07,
                              0, 0x00, 0, 0xFF, 'q', 0x07});
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(10, 20, 4), "---X");
  EXPECT_EQ(unit.rig.AttrAt(10, 22), 0x1B);
  EXPECT_EQ(unit.rig.AttrAt(10, 23), 0x4E);
  EXPECT_EQ(unit.rig.RowText(11, 20, 4), "abcd");
  EXPECT_EQ(unit.rig.AttrAt(11, 20), 0x00);
  EXPECT_EQ(unit.rig.AttrAt(11, 21), 0xFF);
  // Around the window nothing changed.
  EXPECT_EQ(unit.rig.CharAt(10, 19), ' ');
  EXPECT_EQ(unit.rig.CharAt(10, 24), ' ');
  // The eight cells of the window are complete before the last tokens, whose counts are 0; neither
  // they nor the 'q' may spill into the next row.
  EXPECT_EQ(unit.rig.CharAt(12, 20), ' ');
  EXPECT_EQ(unit.rig.AttrAt(9, 20), 0x07);
  EXPECT_EQ(screen::Unit().MenuColor, 0x0C);
}

TEST(Painter, WrongSignatureChangesNothing) {
  for (std::size_t byte : {0u, 1u}) {
    Unit unit;
    // A value the record does not carry, so that a menu colour taken over by mistake would show.
    screen::Unit().MenuColor = 0x33;
    auto record = Record(1, 1, 1, 3, {3, 0xFF, 'z', 0x1F});
    // Spoils one of the two signature bytes in each pass; either is enough to have the record
    // refused.
    record[byte] = static_cast<uint8_t>(record[byte] + 1);
    screen::Unit().ScreenRowOverride = 5;
    screen::Unit().ScreenColOverride = 5;
    screen::PaintScreen(record.data());
    EXPECT_EQ(unit.rig.CharAt(1, 1), ' ');
    EXPECT_EQ(unit.rig.CharAt(5, 5), ' ');
    EXPECT_EQ(screen::Unit().MenuColor, 0x33);
    EXPECT_EQ(screen::Unit().ScreenRowOverride, 5);  // the overrides stay set
  }
}

TEST(Painter, OverridesMoveOneCallOnly) {
  Unit unit;
  const auto record = Record(3, 3, 3, 5, {3, 0xFF, 'o', 0x0E});
  screen::Unit().ScreenRowOverride = 20;
  screen::Unit().ScreenColOverride = 60;
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(20, 60, 3), "ooo");
  EXPECT_EQ(unit.rig.CharAt(3, 3), ' ');
  // 255 stands for no override. Painting resets both to it, so the next call uses the record's own
  // position.
  EXPECT_EQ(screen::Unit().ScreenRowOverride, 255);
  EXPECT_EQ(screen::Unit().ScreenColOverride, 255);
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(3, 3, 3), "ooo");
}

TEST(Painter, TranslationsAndTheirPrecedence) {
  // Indexed by the lower seven bits; blinking is carried over separately. 0x8E is looked up as
  // 0x0E, found as 0x21, and comes out as 0xA1.
  std::array<uint8_t, 128> map{};
  for (int i = 0; i < 128; ++i) map[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  // The map changes two colours only: 0x0E, used by the cells, and 0x0C, the record's menu colour.
  map[0x0E] = 0x21;
  map[0x0C] = 0x70;
  // One run, one single cell, one literal, all 0x0E; one blinking single 0x8E.
  const auto record = Record(5, 1, 5, 6, {3, 0xFF, 'r', 0x0E, 's', 0x0E, 1, 0x00, 'l', 0x0E, 'b', 0x8E});
  struct Case {
    bool useMap, inverse;
    uint8_t run, single, literal, blinking, menuColor;
  };
  // With both settings on, the map wins for runs and single cells, but a literal gets the inverse
  // form 0x0F. The menu colour follows the map alone and stays 0x0C under InverseHighlight.
  const std::array<Case, 4> cases = {{
      {false, false, 0x0E, 0x0E, 0x0E, 0x8E, 0x0C},
      {true, false, 0x21, 0x21, 0x21, 0xA1, 0x70},
      {false, true, 0x0F, 0x0F, 0x0F, 0x8F, 0x0C},
      {true, true, 0x21, 0x21, 0x0F, 0xA1, 0x70},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.useMap) + std::to_string(c.inverse));
    Unit unit;
    screen::Unit().ColorMap = c.useMap ? map.data() : nullptr;
    screen::Unit().InverseHighlight = c.inverse;
    screen::PaintScreen(record.data());
    EXPECT_EQ(unit.rig.AttrAt(5, 1), c.run);
    EXPECT_EQ(unit.rig.AttrAt(5, 4), c.single);
    EXPECT_EQ(unit.rig.AttrAt(5, 5), c.literal);
    EXPECT_EQ(unit.rig.AttrAt(5, 6), c.blinking);
    EXPECT_EQ(screen::Unit().MenuColor, c.menuColor);
    // The map is a local array, so the pointer to it is withdrawn before the array goes.
    screen::Unit().ColorMap = nullptr;
    screen::Unit().InverseHighlight = false;
  }
}

TEST(Painter, InverseHighlightReducesTheBlankLine) {
  Unit unit;
  screen::Unit().InverseHighlight = true;
  const auto record = FullScreen(24, ' ', 0x07, 4);
  screen::PaintScreen(record.data());
  // Border 4 would give a blank line of 0x40; under InverseHighlight this coloured background
  // becomes 0x70.
  EXPECT_EQ(unit.rig.AttrAt(1, 1), 0x70);
  screen::Unit().InverseHighlight = false;
}

TEST(Painter, ModeControlSwitchesBlinking) {
  Unit unit;
  // With blinking off, the top bit of 0xCF selects a bright background instead of a blinking
  // character. The two records differ in the mode byte by bit 5.
  const auto off = Record(25, 4, 25, 4, {'F', 0xCF}, 0x09);
  const auto on = Record(8, 3, 8, 3, {' ', 0x07}, 0x29);
  screen::PaintScreen(off.data());
  EXPECT_FALSE(unit.rig.machine->Visible().blink);
  screen::PaintScreen(on.data());
  EXPECT_TRUE(unit.rig.machine->Visible().blink);
}

TEST(Painter, UnderAMultitaskerTheDisplayFollowsOnlyAfterTheUpdate) {
  Unit unit(On(Adapter::VGAColor, true));
  pc::Machine& m = *unit.rig.machine;
  const auto record = Record(25, 4, 25, 6, {3, 0xFF, '#', 0x4F});
  m.int10Log.clear();
  screen::PaintScreen(record.data());
  // The display (adapter memory) shows the record, and one update call was made for it.
  EXPECT_EQ(unit.rig.RowText(25, 4, 3), "###");
  int updates = 0;
  // INT 10h with AH 0xFF is the call that tells the multitasker which cells of the shadow have
  // changed.
  for (const pc::Regs& r : m.int10Log) updates += r.ah() == 0xFF;
  EXPECT_EQ(updates, 1);
  // A write to the shadow alone does not reach the display.
  m.Poke(screen::ScreenAddress(1, 1), 'S');
  EXPECT_EQ(unit.rig.CharAt(1, 1), ' ');
}

TEST(Painter, WindowAtTheBottomIsClipped) {
  Unit unit;
  pc::Machine& m = *unit.rig.machine;
  // Three full rows from row 25 on, of which only the first is on the screen. The other two would
  // take the 320 bytes after the buffer.
  const auto record = Record(25, 1, 27, 80, {80, 0xFF, 'v', 0x1F, 80, 0xFF, 'w', 0x1F, 80, 0xFF, 'x', 0x1F});
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(25), std::string(80, 'v'));
  for (uint32_t a = 0xB8000 + 4000; a < 0xB8000 + 4000 + 480; ++a) ASSERT_EQ(m.Peek(a), 0);
}

TEST(Painter, FillCells) {
  std::array<uint8_t, 8> buffer{};
  // The low byte of the word is the character and the high byte the attribute, so 0x4F41 is stored
  // as 0x41, 0x4F. The count is in cells: three fill six bytes, and the last two must stay 0.
  screen::FillCells(buffer.data(), 3, 0x4F41);
  EXPECT_EQ(buffer, (std::array<uint8_t, 8>{0x41, 0x4F, 0x41, 0x4F, 0x41, 0x4F, 0, 0}));
}

TEST(Painter, RecordWithAMenuRunsIt) {
  Unit unit;
  // Three one-word rows and a trailer over them.
  auto record = Record(4, 10, 6, 12, {'A', 0x0B, 2, 0xFF, 'a', 0x0A,
                                      'B', 0x0B, 2, 0xFF, 'b', 0x0A,
                                      'C', 0x0B, 2, 0xFF, 'c', 0x0A}, 0x29, 0, 0x4F);
  // Announces the menu whose rectangle is appended after the tokens.
  record[11] = 1;
  record.insert(record.end(), {4, 10, 6, 12});
  // The keys are queued first because PaintScreen runs the menu and returns only once it has
  // ended. Down goes from the first row to the second, and Enter takes it.
  unit.rig.host.KeyByName("Down");
  unit.rig.host.KeyByName("Enter");
  screen::PaintScreen(record.data());
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuLetter, 'B');
  EXPECT_FALSE(screen::Unit().MenuArmed);
  EXPECT_EQ(unit.rig.AttrAt(5, 10), 0x4F);  // the chosen row keeps the bar
}

TEST(Painter, TheMenuRectangleMovesWithTheRecord) {
  Unit unit;
  auto record = Record(4, 10, 6, 12, {'A', 0x0B, 2, 0xFF, 'a', 0x0A,
                                      'B', 0x0B, 2, 0xFF, 'b', 0x0A,
                                      'C', 0x0B, 2, 0xFF, 'c', 0x0A}, 0x29, 0, 0x4F);
  record[11] = 1;
  record.insert(record.end(), {4, 10, 6, 12});
  // Moves the record by 10 rows and 30 columns. The menu's rectangle must go along, from 4, 10, 6,
  // 12 to 14, 40, 16, 42.
  screen::Unit().ScreenRowOverride = 14;
  screen::Unit().ScreenColOverride = 40;
  // Up from the first row wraps to the last. The answer 3 therefore also tells how many rows the
  // menu found.
  unit.rig.host.KeyByName("Up");
  unit.rig.host.KeyByName("Enter");
  screen::PaintScreen(record.data());
  EXPECT_EQ(unit.rig.RowText(14, 40, 3), "Aaa");
  EXPECT_EQ(menu::Unit().MenuChoice, 3);  // the menu found the moved rows, and only them
  EXPECT_EQ(menu::Unit().MenuLetter, 'C');
  for (int col = 40; col <= 42; ++col) EXPECT_EQ(unit.rig.AttrAt(16, col), 0x4F) << col;
  EXPECT_EQ(unit.rig.CharAt(4, 10), ' ');
}

TEST(Painter, WithoutTheTopLineReservedA24RowScreenLeavesRow25Blank) {
  Unit unit;
  // The record still names row 2 as its top, but is painted from row 1, so the line left over is
  // 25 instead of 1.
  screen::Unit().TopLineReserved = false;
  const auto record = FullScreen(24, 0xB0, 0x1F, 1);
  screen::PaintScreen(record.data());
  EXPECT_EQ(screen::Unit().MenuRowShift, 1);
  EXPECT_EQ(unit.rig.CharAt(1, 1), 0xB0);
  EXPECT_EQ(unit.rig.AttrAt(24, 80), 0x1F);
  for (int col = 1; col <= 80; ++col) {
    ASSERT_EQ(unit.rig.CharAt(25, col), ' ') << col;
    ASSERT_EQ(unit.rig.AttrAt(25, col), 0x10) << col;  // the border's colour as background
  }
}

TEST(WindowStack, SavesTheRectangle) {
  Unit unit;
  const std::size_t before = unit.rig.machine->heap().MemAvail();
  // The arguments are left, top, right, bottom. 80 * 25 cells of two bytes make the 4000 bytes
  // expected, and the heap is charged for the node as well.
  screen::PushWindow(1, 1, 80, 25);
  ASSERT_TRUE(screen::Unit().WindowStack);
  EXPECT_EQ(screen::Unit().WindowStack->size, 4000);
  EXPECT_EQ(screen::Unit().WindowStack->status, 0);
  EXPECT_EQ(unit.rig.machine->heap().MemAvail(), before - 4000 - screen::kSavedWindowNodeBytes);
  const uint8_t cell[2] = {'k', 0x1F};
  screen::CopyCellsIn(cell, screen::ScreenAddress(2, 3), 1);
  // A left column of 255 asks for the whole screen, whatever the other three say.
  screen::PushWindow(255, 1, 1, 1);
  ASSERT_TRUE(screen::Unit().WindowStack->next);
  EXPECT_EQ(screen::Unit().WindowStack->size, 4000);
  EXPECT_EQ(screen::Unit().WindowStack->right, 80);
  // Cells are saved row by row from the upper left corner: row 2, column 3 is cell 1 * 80 + 2, at
  // two bytes each.
  EXPECT_EQ(screen::Unit().WindowStack->Cells()[(1 * 80 + 2) * 2], 'k');
  // Columns 3 to 4 of rows 2 to 3, four cells in 8 bytes, beginning with the 'k'.
  screen::PushWindow(3, 2, 4, 3);
  EXPECT_EQ(screen::Unit().WindowStack->size, 8);
  EXPECT_EQ(screen::Unit().WindowStack->Cells()[0], 'k');
}

TEST(WindowStack, SavedWindowsAreOwnedAndGoBackToTheHeap) {
  Unit unit;
  pc::Heap& heap = unit.rig.machine->heap();
  const std::size_t blocks = heap.BlocksInUse();
  const std::size_t free = heap.MemAvail();
  // With this set PaintScreen pushes the rectangle it is about to cover, so painting twice leaves
  // two windows on the stack.
  screen::Unit().SaveUnder = true;
  const auto record = Record(3, 3, 4, 6, {4, 0xFF, 'w', 0x1E, 4, 0xFF, 'w', 0x1E});
  screen::PaintScreen(record.data());
  screen::PaintScreen(record.data());
  ASSERT_TRUE(screen::Unit().WindowStack && screen::Unit().WindowStack->next);
  EXPECT_EQ(heap.BlocksInUse(), blocks + 4);  // two nodes, two blocks of cells
  // Start-up gives back windows still on the stack instead of merely forgetting them.
  screen::WindowStackStartup();
  EXPECT_FALSE(screen::Unit().WindowStack);
  EXPECT_EQ(heap.BlocksInUse(), blocks);
  EXPECT_EQ(heap.MemAvail(), free);
}

// The leak checker of the sanitizer build: windows defined, the process ended, a new machine
// booted in their place (as the next run would), and nothing is lost.
TEST(WindowStack, WindowsLeftAtTheEndLeakNothing) {
  {
    Unit unit;
    screen::Unit().SaveUnder = true;
    const auto record = Record(3, 3, 4, 6, {4, 0xFF, 'w', 0x1E, 4, 0xFF, 'w', 0x1E});
    screen::PaintScreen(record.data());
    screen::PushWindow(1, 1, 80, 25);
    // Halt leaves by an exception; catching it lets the test go on after the program's end.
    try {
      pc::Halt(0);
    } catch (const pc::ProcessExit&) {
    }
  }
  Unit next;
  EXPECT_FALSE(screen::Unit().WindowStack);
  EXPECT_EQ(testing_support::LeaksFound(), 0);
}

// PopWindow puts the latest window back where it was taken and gives its memory back; under a
// multitasker the display shows it too. Windows come off in the order opposite to their pushes.
TEST(WindowStack, PopWindowPutsTheLatestBack) {
  for (const bool multitasker : {false, true}) {
    SCOPED_TRACE(multitasker ? "under a multitasker" : "plain");
    Unit unit(testing_support::On(pc::Adapter::VGAColor, multitasker));
    pc::Heap& heap = unit.rig.machine->heap();
    const std::size_t blocks = heap.BlocksInUse(), free = heap.MemAvail();
    const auto put = [](int row, int col, uint8_t ch, uint8_t attr) {
      const uint8_t cell[2] = {ch, attr};
      screen::CopyCellsIn(cell, screen::ScreenAddress(row, col), 1);
      // Under a multitasker the copy reaches only the shadow, and the refresh brings it to the
      // display that the checks read.
      screen::RefreshCells(screen::ScreenAddress(row, col), 1);
    };
    put(5, 10, 'a', 0x1E);
    put(6, 12, 'b', 0x2F);
    // Columns 10 to 12 of rows 5 to 6, so the two cells written are opposite corners of the saved
    // rectangle.
    screen::PushWindow(10, 5, 12, 6);
    put(5, 10, 'x', 0x70);
    put(6, 12, 'y', 0x70);
    // Overlaps the first window at row 5, column 10, and therefore saves the 'x' there. The first
    // pop must bring back that 'x' and only the second the 'a'.
    screen::PushWindow(1, 5, 80, 5);
    put(5, 10, 'z', 0x4F);
    put(5, 80, 'z', 0x4F);
    screen::PopWindow();
    EXPECT_EQ(unit.rig.CharAt(5, 10), 'x');
    EXPECT_EQ(unit.rig.AttrAt(5, 10), 0x70);
    EXPECT_EQ(unit.rig.CharAt(5, 80), ' ');
    screen::PopWindow();
    EXPECT_EQ(unit.rig.CharAt(5, 10), 'a');
    EXPECT_EQ(unit.rig.AttrAt(5, 10), 0x1E);
    EXPECT_EQ(unit.rig.CharAt(6, 12), 'b');
    EXPECT_EQ(unit.rig.AttrAt(6, 12), 0x2F);
    EXPECT_FALSE(screen::Unit().WindowStack);
    EXPECT_EQ(heap.BlocksInUse(), blocks);
    EXPECT_EQ(heap.MemAvail(), free);
    screen::PopWindow();  // an empty stack: nothing happens
    EXPECT_EQ(unit.rig.CharAt(5, 10), 'a');
  }
}

TEST(WindowStack, NoMemoryForTheNodeShowsTheErrorLine) {
  Unit unit;
  const auto taken = testing_support::LeaveLargestFree(unit.rig.machine->heap(), 15);
  // Queued in advance because the error line waits for a key. F1 is an extended key, and it must
  // be taken completely, leaving the buffer empty.
  unit.rig.host.KeyByName("F1");
  screen::PushWindow(1, 1, 10, 2);
  EXPECT_FALSE(screen::Unit().WindowStack);
  EXPECT_EQ(unit.rig.RowText(1, 1, 66),
            "Error # 217 Insufficient Memory [PushWindow] Press any key...     ");
  EXPECT_EQ(unit.rig.machine->KeysBuffered(), 0u);
}

TEST(WindowStack, NoMemoryForTheCellsDropsThePushSilently) {
  Unit unit;
  pc::Heap& heap = unit.rig.machine->heap();
  // 100 bytes are enough for the node but not for the 4000 bytes of cells. The node already taken
  // must be returned, as the unchanged MemAvail shows.
  const auto taken = testing_support::LeaveLargestFree(heap, 100);
  const std::size_t free = heap.MemAvail();
  screen::PushWindow(1, 1, 80, 25);
  EXPECT_FALSE(screen::Unit().WindowStack);
  EXPECT_EQ(heap.MemAvail(), free);
  // The corner where the error line would begin is still blank.
  EXPECT_EQ(unit.rig.CharAt(1, 1), ' ');
}

}  // namespace
