// The real program on a pseudo-terminal, driven as a user drives it: the title, the main
// screen, every topic as the highlight moves, the help pages, and the ways out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/codepage437.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;

constexpr const char* kDown = "\x1bOB";
constexpr const char* kUp = "\x1bOA";
constexpr const char* kF1 = "\x1bOP";
constexpr const char* kShiftTab = "\x1b[Z";

Launch App(std::map<std::string, std::optional<std::string>> env = {}) {
  Launch l;
  l.args = {LANTERN_BINARY};
  l.env = std::move(env);
  return l;
}

// Text of row r (from 1) between columns from and from + width - 1 (from 1).
std::string Text(const PtyTerminal& t, int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += t.CellAt(row - 1, c - 1).text;
  return s;
}

bool Shows(const PtyTerminal& t, int row, int col, const std::string& text) {
  std::u32string glyphs;
  pc::DecodeUtf8(text, glyphs);
  return Text(t, row, col, static_cast<int>(glyphs.size())) == text;
}

// The colours that show: a blank has no foreground to see (nor blink), a full block no
// background.
void ExpectColors(const PtyTerminal& t, int row, int from, int to, int fg, int bg, bool blink = false) {
  for (int col = from; col <= to; ++col) {
    const e2e::Cell cell = t.CellAt(row - 1, col - 1);
    if (e2e::ShowsForeground(cell)) {
      EXPECT_EQ(cell.fg, fg) << "row " << row << " column " << col;
      EXPECT_EQ(cell.blink, blink) << "row " << row << " column " << col;
    }
    if (e2e::ShowsBackground(cell)) {
      EXPECT_EQ(cell.bg, bg) << "row " << row << " column " << col;
    }
  }
}

bool Exited(PtyTerminal& t, int code) {
  const std::optional<int> status = t.WaitExit(5000);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

void ExpectRestored(const PtyTerminal& t) {
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

const std::string kBanner = "  QUILLSTREAM LANTERN...  Access to a better financial future.            ";

// Starts the program and passes the title; the main menu then waits on General.
void PastTitle(PtyTerminal& t) {
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 1, 4, kBanner) && Shows(t, 3, 21, "GENERAL INFORMATION"); }));
}

struct Topic {
  const char* headline;  // row 3 from column 21; empty: the panel is blank
  const char* hint;      // row 25 from column 4
};

constexpr std::array<Topic, 14> kTopics = {{
    {"GENERAL INFORMATION", "  Press ↑↓ or F1  "},
    {"VERSION AND PROGRAM INFORMATION", "  ↑↓  "},
    {"LOCAL VENDOR INFORMATION", "  ↑↓  "},
    {"NO LOAD RETAIL - WHY QUILLSTREAM CAN OFFER SAVINGS", "  ↑↓  "},
    {"MULTI-LEVEL MARKETING (MLM)", "  Press ↑↓ or F1  "},
    {"ADVANTAGES OF THE QUILLSTREAM SERVICE", "  ↑↓  "},
    {"COMMISSIONS", "  ↑↓  "},
    {"WHAT-IF COMMISSION PROJECTION CALCULATOR", " Press ↑↓ or ◄─┘  "},
    {"TECHNOLOGY RAMIFICATIONS OF QUILLSTREAM", "  ↑↓  "},
    {"HARDWARE REQUIREMENTS", "  ↑↓  "},
    {"SOFTWARE AND SUBSCRIPTION PRICES", "  ↑↓  "},
    {"QUILLSTREAM HEARTHSIDE REAL ESTATE DIRECTORY", "  Press ↑↓ or F1  "},
    {"QUILLSTREAM SALES CONTACTS", "  ↑↓  "},
    {"", " ↑↓   Press \"Q\" or ◄─┘ "},
}};

bool ShowsTopic(const PtyTerminal& t, const Topic& topic) {
  const bool page = topic.headline[0] != '\0' ? Shows(t, 3, 21, topic.headline)
                                              : Text(t, 3, 21, 58) == std::string(58, ' ');
  return page && Shows(t, 25, 4, topic.hint);
}

TEST(Presentation, TitleThenMainScreen) {
  PtyTerminal t(App());
  ASSERT_TRUE(t.WaitForText("Quillstream approval: QK170491MV"));
  EXPECT_TRUE(Shows(t, 25, 4, " • Press any key.  "));
  ExpectColors(t, 25, 4, 4, 15, 4);
  ExpectColors(t, 25, 5, 5, 15, 4, true);
  ExpectColors(t, 25, 6, 22, 15, 4);
  EXPECT_TRUE(Shows(t, 25, 44, " Quillstream approval: QK170491MV "));
  ExpectColors(t, 25, 44, 77, 8, 7);

  t.Send("\x1bOP");  // an extended key leaves the title as any other
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 1, 4, kBanner); }));
  ExpectColors(t, 1, 1, 80, 15, 1);
  for (int col : {1, 2, 3, 78, 79, 80}) EXPECT_EQ(t.CellAt(0, col - 1).text, "░") << col;
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[0]); }));
  // The item list, the bar on General, the shade at the sides and the line in column 19.
  EXPECT_TRUE(Shows(t, 3, 4, "General       "));
  ExpectColors(t, 3, 4, 17, 15, 4);
  ExpectColors(t, 4, 4, 4, 11, 0);
  ExpectColors(t, 4, 5, 10, 10, 0);
  EXPECT_EQ(t.CellAt(9, 18).text, "│");
  EXPECT_EQ(t.CellAt(9, 0).text, "░");
  ExpectColors(t, 10, 1, 1, 15, 1);
  EXPECT_FALSE(t.CursorVisible());

  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

TEST(Presentation, MonochromeKeepsTheDefaultColours) {
  PtyTerminal t(App({{"NO_COLOR", "1"}}));
  PastTitle(t);
  // NormalColor stays light grey on black, so the banner shows as plain monochrome text (bright
  // white on blue, 0x1F, would show in high intensity).
  for (int col = 4; col <= 77; ++col) {
    const e2e::Cell cell = t.CellAt(0, col - 1);
    EXPECT_FALSE(cell.bold || cell.reverse || cell.underline || cell.blink) << col;
  }
  t.Send("q");
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

TEST(Presentation, WalkThroughEveryTopic) {
  PtyTerminal t(App());
  PastTitle(t);
  for (std::size_t item = 1; item < kTopics.size(); ++item) {
    t.Send(kDown);
    // The update reaches the terminal row by row: wait for the bar's row and the hint too.
    const int row = 3 + static_cast<int>(item);
    ASSERT_TRUE(t.WaitFor([&] {
      return ShowsTopic(t, kTopics[item]) && t.CellAt(row - 1, 16).bg == 4 && t.CellAt(row - 2, 16).bg == 0;
    })) << "item " << item + 1 << "\n" << t.ScreenText();
    ExpectColors(t, row, 4, 17, 15, 4);
    if (kTopics[item].headline[0] != '\0') ExpectColors(t, 3, 21, 21, 10, 0);
  }
  // Key symbols blink in the hints: the Quit hint's ◄─┘, then F1 on the help hint.
  ExpectColors(t, 25, 23, 25, 15, 4, true);
  t.Send(kDown);  // from Quit round to General
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[0]); }));
  ExpectColors(t, 25, 18, 19, 15, 4, true);
  t.Send(kUp);  // and back
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[13]); }));
  t.Send("\t");
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[0]); }));
  t.Send(kShiftTab);
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[13]); }));
  t.Send("\x1b[B");  // the other form of Down
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[0]); }));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

TEST(Presentation, HotLettersAndHelpPages) {
  PtyTerminal t(App());
  PastTitle(t);
  t.Send("v");  // lower case takes Version; the menu reopens on it
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[1]); }));
  ExpectColors(t, 4, 4, 17, 15, 4);
  t.Send(kF1);  // no help page: Version's own page again
  t.Pump(200);
  EXPECT_TRUE(ShowsTopic(t, kTopics[1]));

  t.Send("g");
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[0]); }));
  const std::string generalBody = Text(t, 5, 21, 58);
  t.Send(kF1);
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 25, 4, "  ↑↓  ") && Text(t, 5, 21, 58) != generalBody; }));
  EXPECT_TRUE(Shows(t, 3, 21, "GENERAL INFORMATION"));

  t.Send("m");
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[4]); }));
  t.Send(kF1);
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 25, 4, "  ↑↓  "); }));
  EXPECT_TRUE(t.WaitForText("Traditional"));

  t.Send("r");
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[11]); }));
  t.Send(kF1);
  EXPECT_TRUE(t.WaitFor(
      [&] { return Text(t, 3, 21, 58).find("(CONTINUED)") != std::string::npos && Shows(t, 25, 4, "  ↑↓  "); }));
  t.Send(kDown);
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[12]); }));

  t.Send("Q");
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

// The end leaves the screen cleared to light grey on black before the terminal is restored.
TEST(Presentation, EndsWithAClearedScreen) {
  for (const char* key : {"\x1b", "q"}) {
    PtyTerminal t(App());
    PastTitle(t);
    t.Send(key);
    EXPECT_TRUE(Exited(t, 0));
    const std::string& out = t.Received();
    // The last frame before the alternate screen is left: blanks on black.
    const std::size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    const std::vector<e2e::Cell> last = e2e::ReplayScreen(std::string_view(out).substr(0, leave), 25, 80);
    for (std::size_t i = 0; i < last.size(); ++i) {
      ASSERT_EQ(last[i].text, " ") << "cell " << i;
      ASSERT_EQ(last[i].bg, 0) << "cell " << i;
    }
    ExpectRestored(t);
  }
}

// What one Down costs on the wire, against the least a terminal needs for the cells that
// changed: a cursor move per run of changed cells, a colour change where the colours change,
// and the characters.
TEST(Presentation, OneDownWritesLittleMoreThanTheChangedCells) {
  PtyTerminal t(App());
  PastTitle(t);
  t.Pump(300);
  std::vector<e2e::Cell> before;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) before.push_back(t.CellAt(r, c));
  }
  const std::size_t start = t.BytesReceived();
  t.Send(kDown);
  ASSERT_TRUE(t.WaitFor([&] { return ShowsTopic(t, kTopics[1]); }));
  t.Pump(300);
  const std::size_t used = t.BytesReceived() - start;

  std::size_t minimum = 0;
  for (int r = 0; r < 25; ++r) {
    int lastFg = -2, lastBg = -2;
    bool lastBlink = false;
    bool inRun = false;
    for (int c = 0; c < 80; ++c) {
      const e2e::Cell now = t.CellAt(r, c);
      const e2e::Cell& was = before[static_cast<std::size_t>(r * 80 + c)];
      const bool changed = now.text != was.text || now.fg != was.fg || now.bg != was.bg || now.blink != was.blink;
      if (!changed) {
        inRun = false;
        continue;
      }
      if (!inRun) {
        char move[32];
        minimum += static_cast<std::size_t>(std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, c + 1));
        inRun = true;
      }
      if (now.fg != lastFg || now.bg != lastBg || now.blink != lastBlink) {
        minimum += now.blink ? 12 : 8;  // e.g. ESC [ 9 7 ; 4 1 m, with ;5 for blink
        lastFg = now.fg;
        lastBg = now.bg;
        lastBlink = now.blink;
      }
      minimum += now.text.size();
    }
  }
  const double ratio = static_cast<double>(used) / static_cast<double>(minimum);
  std::printf("one Down: %zu bytes written, minimum for the changed cells %zu, ratio %.2f\n", used, minimum,
              ratio);
  RecordProperty("bytes", static_cast<int>(used));
  RecordProperty("minimum", static_cast<int>(minimum));
  // A full repaint of the screen would cost several times the minimum.
  EXPECT_LT(ratio, 2.0);
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

}  // namespace
