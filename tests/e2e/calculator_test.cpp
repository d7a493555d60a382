// The What-if? calculator in the real program on a pseudo-terminal, typed as a user types it:
// the results in the Commissions box, the narrative, and the way back to the main menu.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "pc/codepage437.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::PtyTerminal;
using e2e::Shows;
using e2e::Text;

e2e::Launch App() {
  e2e::Launch l;
  l.args = {LANTERN_BINARY};
  return l;
}

// The colours that show: a blank has no foreground to see, a full block no background.
void ExpectColors(const PtyTerminal& t, int row, int from, int to, int fg, int bg) {
  for (int col = from; col <= to; ++col) {
    const e2e::Cell cell = t.CellAt(row - 1, col - 1);
    if (e2e::ShowsForeground(cell)) {
      EXPECT_EQ(cell.fg, fg) << "row " << row << " column " << col;
    }
    if (e2e::ShowsBackground(cell)) {
      EXPECT_EQ(cell.bg, bg) << "row " << row << " column " << col;
    }
  }
}

const std::string kAnyKey = "  • Press any key.  ";

// Past the title, W at the main menu, and the values typed as one burst of keys.
void EnterValues(PtyTerminal& t, const std::string& keys) {
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("GENERAL INFORMATION"));
  t.Send("w");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 25, 4, " ↑↓   Enter values.     ◄─┘ "); }));
  EXPECT_TRUE(Shows(t, 3, 21, "WHAT-IF COMMISSION PROJECTION CALCULATOR"));
  t.Send(keys);
}

// A key at the second "Press any key" leads back to the menu on "What-if?" (row 10) with the
// calculator's notes page; Esc then ends the program.
void BackToTheMenuAndOut(PtyTerminal& t) {
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] {
    return Shows(t, 5, 21, "The figures you have just seen show how quickly a") &&
           Shows(t, 25, 4, " Press ↑↓ or ◄─┘  ") && t.CellAt(9, 3).bg == 4;
  })) << t.ScreenText();
  ExpectColors(t, 10, 4, 17, 15, 4);
  t.Send("\x1b");
  const std::optional<int> status = t.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(t.AltScreen());
}

TEST(Calculator, WorkedExample) {
  PtyTerminal t(App());
  EnterValues(t, "6\r2\r2\r2\r2\r2\r");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 21, 64, "     4536") && Shows(t, 25, 4, kAnyKey); }))
      << t.ScreenText();
  EXPECT_TRUE(Shows(t, 17, 64, "     3780"));
  EXPECT_TRUE(Shows(t, 19, 64, "      378"));
  for (int row : {17, 19, 21}) ExpectColors(t, row, 64, 72, 15, 1);
  EXPECT_TRUE(Shows(t, 13, 42, " Commissions paid to sixth level."));
  ExpectColors(t, 13, 42, 74, 4, 0);
  // LevelMark6: the red rule under the sixth level's input.
  EXPECT_TRUE(Shows(t, 21, 21, "───────────────"));
  ExpectColors(t, 21, 21, 35, 4, 0);
  // The inputs shown again in bright white on black.
  EXPECT_TRUE(Shows(t, 6, 67, "  6"));
  ExpectColors(t, 6, 67, 69, 15, 0);
  EXPECT_TRUE(Shows(t, 20, 33, "  2"));
  ExpectColors(t, 20, 33, 35, 15, 0);
  EXPECT_EQ(t.Bells(), 1);

  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 22, 21, "Total number in the downline:       378"); }))
      << t.ScreenText();
  EXPECT_TRUE(Shows(t, 5, 21, "If you enroll 6 people that enroll an average"));
  EXPECT_TRUE(Shows(t, 18, 21, "people, the total on level 6 will be 192."));
  ExpectColors(t, 5, 21, 65, 15, 0);
  BackToTheMenuAndOut(t);
}

TEST(Calculator, ResultsBeyondTheFields) {
  PtyTerminal t(App());
  EnterValues(t, "6\r28\r28\r28\r28\r28\r");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 19, 46, "calculator.") && Shows(t, 25, 4, kAnyKey); }))
      << t.ScreenText();
  EXPECT_TRUE(Shows(t, 17, 46, "Parameters exceed the nine"));
  EXPECT_TRUE(Shows(t, 18, 46, "digit output range of this"));
  ExpectColors(t, 17, 46, 71, 14, 4);
  // The inputs stay in the form's colours.
  ExpectColors(t, 12, 33, 35, 15, 1);

  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 8, 21, "not exceed limits of calculator."); })) << t.ScreenText();
  EXPECT_TRUE(Shows(t, 6, 21, "Explanatory text will appear on this screen when at"));
  ExpectColors(t, 6, 21, 71, 15, 0);
  BackToTheMenuAndOut(t);
}

// One first-level subscriber pays one level, so the results fit while the unpaid levels grow
// far beyond 32 bits; the narrative shows their true sizes. Full three-digit entries move on
// by themselves.
TEST(Calculator, LevelsBeyondThirtyTwoBits) {
  PtyTerminal t(App());
  EnterValues(t, "1\r999999999999999");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 21, 64, "       12") && Shows(t, 25, 4, kAnyKey); }))
      << t.ScreenText();
  EXPECT_TRUE(Shows(t, 17, 64, "       10"));
  EXPECT_TRUE(Shows(t, 13, 42, " Commissions paid to first level."));
  EXPECT_TRUE(Shows(t, 7, 21, "─────────────────────────────────────────────────"));

  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 22, 21, "Total number in the downline: 996006994003000"); }))
      << t.ScreenText();
  EXPECT_TRUE(Shows(t, 15, 21, "people, the total on level 5 will be 996005996001."));
  EXPECT_TRUE(Shows(t, 18, 21, "people, the total on level 6 will be 995009990004999."));
  BackToTheMenuAndOut(t);
}

}  // namespace
