/*
 * Checks the routines that store and load text cells directly in video memory, without the console
 * cursor. The tests read the bytes back through the rig or machine().Peek and cover row wrap,
 * clipping at both ends of the buffer, the CGA's waits on its status port, and the shadow buffer
 * of a multitasker, which RefreshScreen brings to the display. Snow checking and the shadow buffer
 * are settled at startup, so a test that needs one boots the matching machine first.
 */
#include <array>
#include <functional>
#include <string>

#include "tests/support/booted.h"
#include "tests/support/retrace_watch.h"
#include "console/console_layer.h"
#include "pc/console.h"

namespace {

using namespace console;

class DirectWrites : public Booted {
 protected:
  // Reads of the CGA status port from the next one until a vertical retrace shows; a write
  // that waited on the port in between makes the count smaller.
  int ReadsUntilVerticalRetrace() {
    // Bit 3 of port 0x3DA is set during vertical retrace. The limit turns a port that never shows
    // it into -1 instead of an endless loop.
    for (int reads = 1; reads <= 256; ++reads) {
      if ((machine().In(0x3DA) & 0x08) != 0) return reads;
    }
    return -1;
  }
  // Leaves the port just past a vertical retrace, where the next one is furthest away.
  void SyncToRetraceEnd() {
    // Two steps are needed: first reach a retrace, then read until it is over. Called inside a
    // retrace, the first step returns after one read.
    ReadsUntilVerticalRetrace();
    while ((machine().In(0x3DA) & 0x08) != 0) {
    }
  }
};

TEST_F(DirectWrites, UnderSnowCheckingEachAccessFallsAfterItsWait) {
  using testing_support::RetraceWatch;
  Boot(On(pc::Adapter::CGA));
  ASSERT_TRUE(Unit().SnowCheck);
  const uint32_t cell = CellAddress(3, 5);

  // Stores come after the wait.
  RetraceWatch& string = RetraceWatch::Start(cell);
  // The steps build on each other: the 's' and 0x1E stored here are the old values that the later
  // watches expect to see during their waits.
  WriteString("s", 3, 5, 0x1E);
  EXPECT_EQ(string.seen, ' ');
  EXPECT_EQ(rig->CharAt(3, 5), 's');
  // A cell is two bytes, the character and then its attribute, so the attribute is at cell + 1.
  RetraceWatch& attr = RetraceWatch::Start(cell + 1);
  WriteAttr(1, 3, 5, 0x4F);
  EXPECT_EQ(attr.seen, 0x1E);
  EXPECT_EQ(rig->AttrAt(3, 5), 0x4F);

  // CopyToScreen loads its buffer cell before the wait and stores it after.
  std::array<uint8_t, 2> source = {'a', 0x1E};
  RetraceWatch& to = RetraceWatch::Start(cell, &source[0]);
  CopyToScreen(source.data(), cell, 1);
  EXPECT_EQ(to.seen, 's');
  EXPECT_EQ(rig->CharAt(3, 5), 'a');

  // CopyFromScreen loads the screen cell inside the synchronised window, after the wait.
  std::array<uint8_t, 2> out{};
  RetraceWatch::Start(cell, nullptr, cell);
  CopyFromScreen(cell, out.data(), 1);
  // The cell held 'a' after the step above and no line here stores a 'Z', so it comes from the
  // watch, during the wait. A load made before the wait would have returned 'a'.
  EXPECT_EQ(out[0], 'Z');
}

TEST_F(DirectWrites, WriteStringStoresCellsAndRunsOnToTheNextRow) {
  WriteString("ABC", 3, 79, 0x4E);
  EXPECT_EQ(rig->RowText(3, 79, 2), "AB");
  EXPECT_EQ(rig->CharAt(4, 1), 'C');
  EXPECT_EQ(rig->AttrAt(4, 1), 0x4E);
  EXPECT_EQ(pc::WhereX(), 1);  // the console cursor does not move
  EXPECT_EQ(pc::WhereY(), 1);
}

TEST_F(DirectWrites, WriteAttrKeepsTheCharacters) {
  WriteString("HELLO", 2, 10, 0x07);
  // Covers columns 11 to 13; the checks on 10 and 14 look at the cells just outside the run.
  WriteAttr(3, 2, 11, 0x1F);
  EXPECT_EQ(rig->RowText(2, 10, 5), "HELLO");
  EXPECT_EQ(rig->AttrAt(2, 10), 0x07);
  EXPECT_EQ(rig->AttrAt(2, 11), 0x1F);
  EXPECT_EQ(rig->AttrAt(2, 13), 0x1F);
  EXPECT_EQ(rig->AttrAt(2, 14), 0x07);
  WriteAttr(0, 2, 10, 0x70);  // a count of 0 writes nothing
  EXPECT_EQ(rig->AttrAt(2, 10), 0x07);
}

TEST_F(DirectWrites, ARowSavedWithCopyFromScreenComesBackWithCopyToScreen) {
  WriteString("saved row", 6, 1, 0x2A);
  std::array<uint8_t, 160> row{};
  // The count is in cells, not bytes: 80 cells fill the 160 bytes of row.
  CopyFromScreen(CellAddress(6, 1), row.data(), 80);
  WriteString(std::string(80, '#'), 6, 1, 0x07);
  CopyToScreen(row.data(), CellAddress(6, 1), 80);
  EXPECT_EQ(rig->RowText(6, 1, 10), "saved row ");
  EXPECT_EQ(rig->AttrAt(6, 9), 0x2A);
  EXPECT_EQ(rig->AttrAt(6, 10), 0x07);
}

struct ClipCase {
  uint8_t rows;
  uint16_t row, col;
  int cellsInside;  // cells of a 6-cell run that lie inside the buffer
};

TEST_F(DirectWrites, EveryDirectWriteIsClippedAtTheBufferEnd) {
  // From column 79 only columns 79 and 80 fit, so 2; from 75 the run ends exactly on the last
  // cell, so all 6. Row 26 lies inside a 50-row buffer, which shows that the limit follows the
  // machine's rows.
  const ClipCase cases[] = {{25, 25, 79, 2}, {25, 25, 75, 6}, {50, 50, 80, 1}, {50, 26, 1, 6}};
  using Write = std::function<void(uint16_t, uint16_t)>;
  const std::array<std::pair<const char*, Write>, 3> writes = {{
      {"WriteString", [](uint16_t r, uint16_t c) { WriteString("QRSTUV", r, c, 0x5A); }},
      {"WriteAttr", [](uint16_t r, uint16_t c) { WriteAttr(6, r, c, 0x5A); }},
      {"CopyToScreen",
       [](uint16_t r, uint16_t c) {
         const std::array<uint8_t, 12> cells = {'Q', 0x5A, 'R', 0x5A, 'S', 0x5A,
                                                'T', 0x5A, 'U', 0x5A, 'V', 0x5A};
         CopyToScreen(cells.data(), CellAddress(r, c), 6);
       }},
  }};
  for (const ClipCase& c : cases) {
    for (const auto& [name, write] : writes) {
      pc::MachineConfig config;
      config.rows = c.rows;
      // A fresh screen for each write, or 0x5A bytes left by the one before would be counted.
      Boot(config);
      const uint32_t end = 0xB8000u + c.rows * 160u;
      // Marks 16 bytes behind the buffer. The run that overshoots furthest, from column 80, would
      // put 5 cells or 10 bytes there.
      for (uint32_t a = end; a < end + 16; ++a) machine().Poke(a, 0xEE);
      write(c.row, c.col);
      int inside = 0;
      for (int i = 0; i < 6; ++i) {
        const int cell = (c.row - 1) * 80 + (c.col - 1) + i;
        // Counts attribute bytes because all three routines store 0x5A there, while WriteAttr
        // leaves the characters alone.
        if (cell < c.rows * 80 && machine().Peek(0xB8000u + static_cast<uint32_t>(cell) * 2u + 1) == 0x5A) ++inside;
      }
      EXPECT_EQ(inside, c.cellsInside) << name << " at " << c.row << "," << c.col;
      for (uint32_t a = end; a < end + 16; ++a) {
        ASSERT_EQ(machine().Peek(a), 0xEE) << name << " wrote past the buffer at " << c.row << ","
                                           << c.col;
      }
    }
  }
}

TEST_F(DirectWrites, ACellBeforeTheBufferIsNotWritten) {
  for (uint32_t a = 0xB8000 - 160; a < 0xB8000; ++a) machine().Poke(a, 0xEE);
  // Row 0 starts 80 cells before the buffer, which is the 160 bytes filled above, so both
  // characters are dropped. Below, column 0 of row 1 is one cell before it, and only that cell of
  // the run is dropped.
  WriteString("XY", 0, 1, 0x5A);
  WriteAttr(2, 1, 0, 0x5A);
  for (uint32_t a = 0xB8000 - 160; a < 0xB8000; ++a) ASSERT_EQ(machine().Peek(a), 0xEE);
  EXPECT_EQ(rig->AttrAt(1, 1), 0x5A);  // the second cell of the run from column 0 is on screen
}

TEST_F(DirectWrites, UnderAMultitaskerWritesReachTheDisplayOnlyWithRefresh) {
  Boot(On(pc::Adapter::VGAColor, true));
  ASSERT_TRUE(Unit().ShadowBufferActive);
  WriteString("HELLO", 3, 5, 0x1F);
  EXPECT_EQ(rig->RowText(3, 5, 5), "     ");  // the display still shows the old cells
  // Row 3, column 5 is cell 2 * 80 + 4 = 164, at byte 328 of the shadow buffer.
  EXPECT_EQ(machine().Peek(machine().ShadowBase() + (2 * 80 + 4) * 2), 'H');
  // Clears calls logged earlier, so that the single entry expected below is RefreshScreen's.
  machine().int10Log.clear();
  RefreshScreen();
  EXPECT_EQ(rig->RowText(3, 5, 5), "HELLO");
  ASSERT_EQ(machine().int10Log.size(), 1u);
  const pc::Regs& r = machine().int10Log[0];
  EXPECT_EQ(r.ah(), 0xFF);
  // 80 * 25 * 2 = 4000, the size of the screen in bytes.
  EXPECT_EQ(r.cx, 4000);
  EXPECT_EQ(r.es, pc::Machine::kShadowSegment);
  EXPECT_EQ(r.di, pc::Machine::kShadowOffset);

  // SayAt needs no RefreshScreen, unlike the direct writes above.
  SayAt(1, 10, "shown at once");
  EXPECT_EQ(rig->RowText(10, 1, 13), "shown at once");
}

TEST_F(DirectWrites, WithoutAShadowBufferRefreshCallsNothing) {
  machine().int10Log.clear();
  RefreshScreen();
  EXPECT_TRUE(machine().int10Log.empty());
}

TEST_F(DirectWrites, OnACgaEveryCellAccessWaitsOnTheStatusPort) {
  using Op = std::function<void()>;
  std::array<uint8_t, 10> cells{};
  const std::array<std::pair<const char*, Op>, 4> ops = {{
      {"WriteString", [] { WriteString("ABCDE", 2, 1, 0x07); }},
      {"WriteAttr", [] { WriteAttr(5, 2, 1, 0x70); }},
      {"CopyToScreen", [&] { CopyToScreen(cells.data(), CellAddress(2, 1), 5); }},
      {"CopyFromScreen", [&] { CopyFromScreen(CellAddress(2, 1), cells.data(), 5); }},
  }};
  for (const auto& [name, op] : ops) {
    for (pc::Adapter adapter : {pc::Adapter::CGA, pc::Adapter::EGA}) {
      Boot(On(adapter));
      SyncToRetraceEnd();
      // Reads from the end of one retrace to the next with nothing in between. If that is 100 and
      // 90 are left after op, op made 10. This holds only while op finishes before the next
      // retrace, so the runs must stay short.
      const int idle = ReadsUntilVerticalRetrace();
      SyncToRetraceEnd();
      op();
      const int waited = idle - ReadsUntilVerticalRetrace();
      if (adapter == pc::Adapter::CGA) {
        // A lower bound, since one wait may take several reads.
        EXPECT_GE(waited, 5) << name << ": at least one status read per cell";
      } else {
        EXPECT_EQ(waited, 0) << name << " read the status port without snow checking";
      }
    }
  }
  // The loop ended on an EGA, so a CGA is booted again to check that text written with the waits
  // on still arrives whole.
  Boot(On(pc::Adapter::CGA));
  WriteString("snow", 1, 1, 0x0E);
  EXPECT_EQ(rig->RowText(1, 1, 4), "snow");
  EXPECT_EQ(rig->AttrAt(1, 4), 0x0E);
}

}  // namespace
