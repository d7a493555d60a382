// The mouse and the tour in the real program on a pseudo-terminal under libvterm: the SGR
// reports a terminal sends for the wheel and for clicks, the mouse modes asked for and given
// back, --no-mouse, and a tour walking by itself until a key.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vterm.h>

#include <csignal>
#include <string>

#include "pc/codepage437.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;

Launch App(std::vector<std::string> args = {}, int rows = 25, int cols = 80, std::string term = "xterm-256color") {
  Launch l;
  l.term = std::move(term);
  l.args = {LANTERN_BINARY};
  l.args.insert(l.args.end(), args.begin(), args.end());
  l.rows = rows;
  l.cols = cols;
  return l;
}

// Where the PC screen's row 1, column 1 is in a terminal of the given size (from 0).
struct Origin {
  int row = 0, col = 0;
};

bool Shows(const PtyTerminal& t, Origin o, int row, int col, const std::string& text) {
  std::u32string glyphs;
  pc::DecodeUtf8(text, glyphs);
  std::string s;
  for (int c = col; c < col + static_cast<int>(glyphs.size()); ++c) s += t.CellAt(o.row + row - 1, o.col + c - 1).text;
  return s == text;
}

// The menu's bar (red) on the PC screen's row `row`.
bool BarOn(const PtyTerminal& t, Origin o, int row) { return t.CellAt(o.row + row - 1, o.col + 3).bg == 4; }

// The SGR reports of a press and a release of the left button, and a notch of the wheel, at a
// terminal cell (from 1).
std::string Click(int col, int row) {
  const std::string at = std::to_string(col) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}
std::string Wheel(bool down, int col = 10, int row = 10) {
  return std::string("\x1b[<") + (down ? "65;" : "64;") + std::to_string(col) + ";" + std::to_string(row) + "M";
}

void PastTitle(PtyTerminal& t, Origin o = {}) {
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, o, 3, 21, "GENERAL INFORMATION") && BarOn(t, o, 3); }));
}

bool Exited(PtyTerminal& t, int code) {
  const std::optional<int> status = t.WaitExit();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(Mouse, TheWheelMovesTheHighlight) {
  PtyTerminal t(App());
  PastTitle(t);
  EXPECT_NE(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
  t.Send(Wheel(true) + Wheel(true));
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "LOCAL VENDOR INFORMATION") && BarOn(t, {}, 5); }))
      << t.ScreenText();
  EXPECT_FALSE(BarOn(t, {}, 3));
  t.Send(Wheel(false));
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "VERSION AND PROGRAM INFORMATION") && BarOn(t, {}, 4); }));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  EXPECT_EQ(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_FALSE(t.AltScreen());
}

TEST(Mouse, ReportsOfAFormTheEntryDoesNotName) {
  // tmux's entry names the X10 form (Esc [ M); tmux sends the SGR one that was asked for.
  PtyTerminal t(App({}, 25, 80, "tmux-256color"));
  PastTitle(t);
  t.Send(Wheel(true));
  ASSERT_TRUE(t.WaitFor([&] { return BarOn(t, {}, 4); })) << t.ScreenText();
  t.Send(Click(6, 8));  // "Advantages"
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "ADVANTAGES OF THE QUILLSTREAM SERVICE"); }));
  // And the X10 form itself, from a terminal without SGR reports: a press on row 3 and a release.
  t.Send(std::string("\x1b[M") + char(32 + 0) + char(32 + 6) + char(32 + 3) + "\x1b[M" + char(32 + 3) +
         char(32 + 6) + char(32 + 3));
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "GENERAL INFORMATION") && BarOn(t, {}, 3); }));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

TEST(Mouse, AClickOnAnItemTakesItInALargerTerminal) {
  // 100 x 29: the screen sits two rows down and ten columns in.
  const Origin o{2, 10};
  PtyTerminal t(App({}, 29, 100));
  PastTitle(t, o);
  t.Send(Click(o.col + 6, o.row + 7));  // "Marketing", row 7 of the PC screen
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, o, 3, 21, "MULTI-LEVEL MARKETING (MLM)") && BarOn(t, o, 7); }))
      << t.ScreenText();
  // Beside the screen: nothing.
  t.Send(Click(3, o.row + 4));
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_TRUE(BarOn(t, o, 7));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

// At 80 x 24 the banner's row is left out: a click lands on the cell shown under it, and the
// cursor shows on the field's own row.
TEST(Mouse, ClicksAndTheCursorKeepTheirCellsOnATerminalOneRowShort) {
  const Origin o{-1, 0};
  PtyTerminal t(App({}, 24, 80));
  PastTitle(t, o);
  t.Send(Click(6, 6));  // terminal row 6: "Marketing", row 7 of the PC screen
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, o, 3, 21, "MULTI-LEVEL MARKETING (MLM)") && BarOn(t, o, 7); }))
      << t.ScreenText();
  t.Send("w");
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorVisible() && t.CursorRow() == 4 && t.CursorCol() == 66; }))
      << t.CursorRow() << "," << t.CursorCol();
  t.Send(Click(34, 13));  // the third level's field (PC row 14), its second column
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorRow() == 12 && t.CursorCol() == 33; }))
      << t.CursorRow() << "," << t.CursorCol();
  t.Send("\x1b");
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("Explanatory text will appear"));
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("The figures you have just seen"));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

TEST(Mouse, AClickOnAFieldMovesTheEditorThere) {
  PtyTerminal t(App());
  PastTitle(t);
  t.Send("w");
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorVisible() && t.CursorRow() == 5 && t.CursorCol() == 66; }));
  t.Send(Click(34, 14));  // the third level's field, its second column
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorRow() == 13 && t.CursorCol() == 33; }))
      << t.CursorRow() << "," << t.CursorCol();
  t.Send("\x19" "7\r");  // Ctrl-Y, then 7 typed there
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 14, 33, "  7") && t.CursorRow() == 15; })) << t.ScreenText();
  t.Send("\x1b");  // the calculation at once, then the way back and out
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("Explanatory text will appear"));
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("The figures you have just seen"));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

TEST(Mouse, NoMouseAsksForNoReportsAndDropsStrayOnes) {
  PtyTerminal t(App({"--no-mouse"}));
  PastTitle(t);
  // A terminal left reporting by an earlier program: the report moves nothing and types nothing.
  t.Send(Click(6, 7) + Wheel(true));
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_TRUE(BarOn(t, {}, 3));
  EXPECT_TRUE(Shows(t, {}, 3, 21, "GENERAL INFORMATION"));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  EXPECT_EQ(t.Received().find("\x1b[?1000"), std::string::npos);
  EXPECT_EQ(t.Received().find("\x1b[?1006"), std::string::npos);
  EXPECT_EQ(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
}

TEST(Mouse, ASignalGivesTheMouseBack) {
  PtyTerminal t(App());
  PastTitle(t);
  EXPECT_NE(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
  t.Signal(SIGTERM);
  const std::optional<int> status = t.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_FALSE(t.AltScreen());
}

TEST(Tour, WalksByItselfUntilAKey) {
  // Two seconds a stop: time enough for the key below to come before the tour moves on.
  PtyTerminal t(App({"--tour", "2"}));
  ASSERT_TRUE(t.WaitForText("Press any key."));
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "GENERAL INFORMATION"); }));
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "VERSION AND PROGRAM INFORMATION"); }));
  // The user's key acts at once: Up goes back to General; then the tour waits a minute.
  t.Send("\x1bOA");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, {}, 3, 21, "GENERAL INFORMATION") && BarOn(t, {}, 3); }));
  t.Pump(3000);  // longer than a stop
  EXPECT_TRUE(BarOn(t, {}, 3));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

}  // namespace
