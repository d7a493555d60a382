// The real program on a pseudo-terminal, driven as a user drives it: the title, the main
// screen, every topic as the highlight moves, the help pages, and the ways out.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/e2e/wire_minimum.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;
using e2e::Shows;
using e2e::Text;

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
  const std::optional<int> status = t.WaitExit();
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

// Terminals with 256 or direct colours show the PC's own colours, whatever the terminal's theme:
// the VGA palette's values where the terminal takes RGB, the nearest of the colour cube and grey
// ramp where it has 256 (xterm's 19 is 0x0000AF, 231 white, 248 0xA8A8A8); --palette terminal
// gives the theme's 16 instead, by their ANSI numbers.
TEST(Presentation, PcColoursOnDirectAnd256ColourTerminals) {
  struct Drawn {
    long rgb;   // -1: not RGB
    int index;  // -1: not a colour number
  };
  struct Case {
    const char* term;
    bool themePalette;
    Drawn blue, white, lightGrey;
  };
  for (const Case& c : {Case{"xterm-direct", false, {0x0000AA, -1}, {0xFFFFFF, -1}, {0xAAAAAA, -1}},
                        Case{"xterm-direct", true, {-1, 4}, {-1, 15}, {-1, 7}},
                        Case{"xterm-256color", false, {-1, 19}, {-1, 231}, {-1, 248}},
                        Case{"xterm-256color", true, {-1, 4}, {-1, 15}, {-1, 7}}}) {
    SCOPED_TRACE(std::string(c.term) + (c.themePalette ? " --palette terminal" : ""));
    Launch launch = App();
    launch.term = c.term;
    if (c.themePalette) launch.args.insert(launch.args.end(), {"--palette", "terminal"});
    PtyTerminal t(launch);
    ASSERT_TRUE(t.WaitForText("Quillstream approval: QK170491MV"));
    ExpectColors(t, 25, 44, 77, 8, 7);  // dark grey on light grey
    const e2e::Cell approval = t.CellAt(24, 44);
    t.Send(" ");
    ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 1, 4, kBanner); }));
    ExpectColors(t, 1, 4, 77, 15, 1);  // bright white on blue, not black on black
    const e2e::Cell banner = t.CellAt(0, 5);
    auto expect = [](long rgb, int index, const Drawn& want, const char* what) {
      if (want.rgb >= 0) {
        EXPECT_EQ(rgb, want.rgb) << what;
      }
      EXPECT_EQ(index, want.index) << what;
    };
    expect(banner.bgRgb, banner.bgIndex, c.blue, "the banner's blue");
    expect(banner.fgRgb, banner.fgIndex, c.white, "the banner's white");
    expect(approval.bgRgb, approval.bgIndex, c.lightGrey, "the title's light grey");
    t.Send("\x1b");
    EXPECT_TRUE(Exited(t, 0));
    ExpectRestored(t);
  }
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

// How a monochrome cell stands out: reverse, bright, plain or nothing at all.
std::string MonoLook(const e2e::Cell& cell) {
  if (cell.text == " " && !cell.reverse && !cell.underline) return "blank";
  return std::string(cell.reverse ? "reverse" : "plain") + (cell.bold ? " bright" : "") +
         (cell.underline ? " underlined" : "");
}

// On a monochrome display (--mono, NO_COLOR, a terminal without colours) the bar is reverse
// video and the items are not; the key hints stand out from the row around them, the banner
// shows, the calculator's fields are reverse beside their plain labels, and nothing is
// underlined (the column-19 line in 0x01 is a plain line, not an underlined ladder).
TEST(Presentation, MonochromeShowsTheBarHintsAndFields) {
  struct Case {
    const char* what;
    const char* term;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  };
  const std::vector<Case> cases = {{"NO_COLOR", "xterm-256color", {}, {{"NO_COLOR", "1"}}},
                                   {"--mono", "xterm-256color", {"--mono"}, {}},
                                   {"vt220", "vt220", {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch = App(c.env);
    launch.term = c.term;
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    PtyTerminal t(launch);
    PastTitle(t);
    auto noUnderline = [&](const std::string& screen) {
      for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
          ASSERT_FALSE(t.CellAt(row, col).underline) << screen << ": row " << row + 1 << " column " << col + 1;
        }
      }
    };
    auto barOn = [&](int row) {
      for (int r = 3; r <= 16; ++r) {
        if (t.CellAt(r - 1, 5).reverse != (r == row)) return false;
      }
      return true;
    };
    ASSERT_TRUE(t.WaitFor([&] { return barOn(3); })) << MonoLook(t.CellAt(2, 5)) << " / " << MonoLook(t.CellAt(3, 5));
    EXPECT_NE(MonoLook(t.CellAt(3, 5)), "blank") << "the items show";
    EXPECT_EQ(t.CellAt(9, 18).text, "│");
    EXPECT_TRUE(Shows(t, 1, 4, kBanner));
    EXPECT_TRUE(t.CellAt(0, 5).text == "Q" && !t.CellAt(0, 5).reverse);
    // The hint is a reverse bar of text beside the shade (0x1F, reverse too, as a monochrome
    // adapter shows it) and the plain row of the panel above it.
    EXPECT_TRUE(t.CellAt(24, 5).reverse) << MonoLook(t.CellAt(24, 5));
    EXPECT_EQ(t.CellAt(24, 40).text, "░");
    EXPECT_FALSE(t.CellAt(23, 5).reverse);
    noUnderline("the main menu");
    t.Send(kDown);
    EXPECT_TRUE(t.WaitFor([&] { return barOn(4) && ShowsTopic(t, kTopics[1]); }));

    t.Send("w");
    // Row 6: the label from column 21, the first field at 67-69.
    ASSERT_TRUE(t.WaitFor([&] {
      return t.ScreenText().find("Enter values.") != std::string::npos && t.CellAt(5, 67).reverse &&
             t.CellAt(11, 33).reverse;
    })) << MonoLook(t.CellAt(5, 67)) << "\n" << t.ScreenText();
    EXPECT_FALSE(t.CellAt(5, 30).reverse) << MonoLook(t.CellAt(5, 30));
    EXPECT_TRUE(t.CellAt(11, 33).reverse) << "a field of the second level";
    noUnderline("the calculator");
    t.Send("\x1b");  // to the results, the narrative, then the menu on What-if?
    ASSERT_TRUE(t.WaitForText("Press any key.")) << t.ScreenText();
    t.Send(" ");
    ASSERT_TRUE(t.WaitForText("Explanatory text will appear")) << t.ScreenText();
    t.Send(" ");
    ASSERT_TRUE(t.WaitFor([&] { return barOn(10); })) << t.ScreenText();
    t.Send("\x1b");
    EXPECT_TRUE(Exited(t, 0));
    ExpectRestored(t);
  }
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
  ASSERT_TRUE(t.WaitInputTaken());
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

// A temporary file, removed at the end of the test.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/lantern-e2e-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // The lines written to it so far.
  std::size_t Lines() const {
    std::ifstream in(path_);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

 private:
  std::string path_;
};

// The bar on item (0-13) and its page and hint, all of them: the update has arrived whole.
bool ShowsItem(const PtyTerminal& t, std::size_t item) {
  const int row = 3 + static_cast<int>(item);
  const int above = item == 0 ? 16 : row - 1;
  return ShowsTopic(t, kTopics[item]) && t.CellAt(row - 1, 16).bg == 4 && t.CellAt(above - 1, 16).bg == 0;
}

// 80 x 24, most terminals' size: the banner gives way and the rest shows one row up, the key
// hints on the last row.
TEST(Presentation, RunsOnATerminalOneRowShort) {
  Launch launch = App();
  launch.rows = 24;
  PtyTerminal t(launch);
  ASSERT_TRUE(t.WaitForText("Press any key.")) << t.ScreenText();
  t.Send(" ");
  auto showsItem = [&](std::size_t item) {  // as ShowsTopic, every row one up
    const int row = 3 + static_cast<int>(item);
    return Shows(t, 2, 21, kTopics[item].headline) && Shows(t, 24, 4, kTopics[item].hint) &&
           t.CellAt(row - 2, 16).bg == 4;
  };
  ASSERT_TRUE(t.WaitFor([&] { return showsItem(0); })) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("QUILLSTREAM LANTERN..."), std::string::npos);
  t.Send(kDown);
  ASSERT_TRUE(t.WaitFor([&] { return showsItem(1); })) << t.ScreenText();
  ExpectColors(t, 3, 4, 17, 15, 4);
  // Grown by a row, it shows the banner again.
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 1, 4, kBanner) && ShowsTopic(t, kTopics[1]); })) << t.ScreenText();
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

// Keys typed while the too-small notice hides the screen act once it shows again, not unseen.
TEST(Presentation, KeysTypedBehindTheNoticeWaitForTheScreen) {
  PtyTerminal t(App());
  PastTitle(t);
  t.Resize(20, 70);
  ASSERT_TRUE(t.WaitForText("80 x 24 needed, 70 x 20 found")) << t.ScreenText();
  t.Send(kDown);
  t.Send(kDown);
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_NE(t.ScreenText().find("70 x 20 found"), std::string::npos);
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitFor([&] { return ShowsItem(t, 2); })) << t.ScreenText();

  t.Resize(20, 70);
  ASSERT_TRUE(t.WaitForText("70 x 20 found")) << t.ScreenText();
  t.Send("\x1b");  // leaves the presentation, but only where it can be seen
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_FALSE(t.WaitExit(500).has_value()) << "the program ended behind the notice";
  EXPECT_NE(t.ScreenText().find("70 x 20 found"), std::string::npos);
  t.Resize(24, 80);
  EXPECT_TRUE(Exited(t, 0));
  ExpectRestored(t);
}

class OnTheWire : public ::testing::TestWithParam<const char*> {};

// What the walk down all fourteen items and round to the first costs on the wire, against the
// least the terminal needs for what it shows (tests/e2e/wire_minimum.h): every update goes out
// in one write, and within 15 % of that least.
TEST_P(OnTheWire, WalkOfFourteenDownsCostsLittleMoreThanItsVisibleChange) {
  const std::string term = GetParam();
  TempFile log;
  Launch launch = App({{"LD_PRELOAD", LANTERN_WRITE_LOG_LIBRARY}, {"LANTERN_WRITE_LOG", log.path()}});
  launch.term = term;
  PtyTerminal t(launch);
  const std::vector<e2e::Cell> empty = e2e::Snapshot(t);
  ASSERT_TRUE(t.WaitForText("Quillstream approval: QK170491MV"));
  const std::size_t title = t.BytesReceived();
  const std::size_t titleMinimum = e2e::MinimumBytes(empty, e2e::Snapshot(t), 25, 80, e2e::TraitsOf(term));
  PastTitle(t);
  ASSERT_TRUE(t.WaitFor([&] { return ShowsItem(t, 0); })) << t.ScreenText();

  std::size_t bytes = 0, minimum = 0, writes = 0, firstDown = 0;
  for (std::size_t step = 1; step <= kTopics.size(); ++step) {
    const std::size_t item = step % kTopics.size();
    const std::vector<e2e::Cell> before = e2e::Snapshot(t);
    const std::size_t start = t.BytesReceived();
    const std::size_t lines = log.Lines();
    t.Send(kDown);
    ASSERT_TRUE(t.WaitFor([&] { return ShowsItem(t, item); })) << "item " << item + 1 << "\n" << t.ScreenText();
    ASSERT_TRUE(t.WaitInputTaken());  // and anything that comes after the update
    bytes += t.BytesReceived() - start;
    minimum += e2e::MinimumBytes(before, e2e::Snapshot(t), 25, 80, e2e::TraitsOf(term));
    const std::size_t written = log.Lines() - lines;
    EXPECT_EQ(written, 1u) << "item " << item + 1 << " came in " << written << " writes";
    writes += written;
    if (step == 1) firstDown = bytes;
  }
  const double ratio = static_cast<double>(bytes) / static_cast<double>(minimum);
  std::printf("%s: title %zu bytes (least %zu); first Down %zu; walk %zu bytes in %zu writes, least %zu, ratio %.3f\n",
              term.c_str(), title, titleMinimum, firstDown, bytes, writes, minimum, ratio);
  RecordProperty("bytes", static_cast<int>(bytes));
  RecordProperty("minimum", static_cast<int>(minimum));
  EXPECT_LE(ratio, 1.15);
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

INSTANTIATE_TEST_SUITE_P(Terminals, OnTheWire, ::testing::Values("xterm-256color", "xterm", "screen-256color", "linux"),
                         [](const auto& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct Kind {
  const char* name;
  const char* term;
  bool mono;   // NO_COLOR: the monochrome adapter
  bool eight;  // an 8-colour terminal: bright foregrounds as bold
};

// How the user's terminal shows a PC cell: the glyph of code page 437, the 16 PC colours (bold
// for bright on 8 colours), blink or bright backgrounds, or the monochrome adapter's looks.
e2e::Cell PcLook(uint8_t ch, uint8_t attr, bool blinkMode, const Kind& kind) {
  e2e::Cell cell;
  cell.text = pc::EncodeUtf8(pc::Cp437ToUnicode(ch));
  const bool bit7 = (attr & 0x80) != 0;
  cell.blink = blinkMode && bit7;
  if (kind.mono) {
    const int fg = attr & 7, bg = (attr >> 4) & 7;
    if (fg == 0 && bg == 0) return e2e::Cell{};  // invisible
    cell.reverse = fg == 0 && bg == 7;
    cell.underline = fg == 1 && bg == 0;
    cell.bold = (attr & 8) != 0;
    return cell;
  }
  cell.fg = kind.eight ? attr & 7 : attr & 15;
  cell.bold = kind.eight && (attr & 8) != 0;
  cell.bg = blinkMode || kind.eight ? (attr >> 4) & 7 : attr >> 4;
  return cell;
}

// The screen the presentation shows after the keys, run headless on the machine the terminal
// host would give it, as the terminal should show it.
std::vector<e2e::Cell> ModelScreen(const std::vector<std::string>& keys, const Kind& kind) {
  pc::MachineConfig config;
  config.adapter = kind.mono ? pc::Adapter::MDA : pc::Adapter::VGAColor;
  pc::headless::Rig rig(config);
  for (const std::string& key : keys) {
    if (!rig.host.KeyByName(key)) ADD_FAILURE() << key;
    rig.host.Pause(100);  // one key at a time, as the terminal test sends them
  }
  try {
    app::Main();
  } catch (const pc::headless::ScriptExhausted&) {
  } catch (const pc::ProcessExit&) {
  }
  std::vector<e2e::Cell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      cells.push_back(PcLook(rig.CharAt(row, col), rig.AttrAt(row, col), rig.machine->BlinkEnabled(), kind));
    }
  }
  return cells;
}

std::string Describe(const e2e::Cell& cell) {
  return "'" + cell.text + "' " + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + (cell.bold ? " bold" : "") +
         (cell.blink ? " blink" : "") + (cell.underline ? " underline" : "") + (cell.reverse ? " reverse" : "");
}

bool LooksLike(const std::vector<e2e::Cell>& shown, const std::vector<e2e::Cell>& expected) {
  return std::equal(shown.begin(), shown.end(), expected.begin(), expected.end(), e2e::LookSame);
}

// The first cells in which the terminal does not show what it should.
void ExpectScreen(const std::vector<e2e::Cell>& shown, const std::vector<e2e::Cell>& expected,
                  const std::string& what) {
  int faults = 0;
  for (std::size_t i = 0; i < shown.size() && faults < 5; ++i) {
    if (e2e::LookSame(shown[i], expected[i])) continue;
    ++faults;
    ADD_FAILURE() << what << ": row " << i / 80 + 1 << " column " << i % 80 + 1 << " shows " << Describe(shown[i])
                  << ", not " << Describe(expected[i]);
  }
}

class EveryScreen : public ::testing::TestWithParam<Kind> {};

// Every screen of the presentation, on every kind of terminal, shows cell for cell what the PC
// screen holds, both as the updates left it and painted whole again (after SIGWINCH).
TEST_P(EveryScreen, ShowsThePcScreenUpdatedAndRepaintedWhole) {
  const Kind kind = GetParam();
  Launch launch = App();
  launch.term = kind.term;
  if (kind.mono) launch.env["NO_COLOR"] = "1";
  PtyTerminal t(launch);
  std::vector<std::string> keys;
  auto press = [&](const std::string& key) {
    keys.push_back(key);
    const std::map<std::string, std::string> bytes = {{"Space", " "}, {"Down", kDown}, {"F1", kF1}, {"Enter", "\r"}};
    t.Send(bytes.count(key) != 0 ? bytes.at(key) : key);
  };
  // Waits for the screen the keys so far lead to (no longer once something has failed), then
  // compares; and again painted whole, unless only the update is asked for.
  auto check = [&](const std::string& screen, bool repaint = true) {
    const std::vector<e2e::Cell> expected = ModelScreen(keys, kind);
    auto shown = [&] { return LooksLike(e2e::Snapshot(t), expected); };
    t.WaitFor(shown, HasFailure() ? 0 : e2e::kDeadlineMs);
    ExpectScreen(e2e::Snapshot(t), expected, screen);
    if (!repaint) return;
    const std::size_t before = t.BytesReceived();
    t.Signal(SIGWINCH);
    ASSERT_TRUE(t.WaitFor([&] { return t.BytesReceived() > before; })) << screen << ": no repaint";
    t.WaitFor(shown, HasFailure() ? 0 : e2e::kDeadlineMs);
    ExpectScreen(e2e::Snapshot(t), expected, screen + ", repainted");
  };
  auto shows = [&](std::size_t item) { return kind.mono ? ShowsTopic(t, kTopics[item]) : ShowsItem(t, item); };

  ASSERT_TRUE(t.WaitForText("Quillstream approval: QK170491MV"));
  check("title");
  press("Space");
  ASSERT_TRUE(t.WaitFor([&] { return shows(0); }));
  check(kTopics[0].headline);
  for (std::size_t item = 1; item < kTopics.size(); ++item) {
    press("Down");
    ASSERT_TRUE(t.WaitFor([&] { return shows(item); })) << item;
    check(kTopics[item].headline[0] != '\0' ? kTopics[item].headline : "the blank panel of Quit");
  }
  struct Help {
    const char* key;
    std::size_t item;
    const char* text;  // on the help page
  };
  for (const Help& help : {Help{"g", 0, "GENERAL"}, Help{"m", 4, "Traditional"}, Help{"r", 11, "(CONTINUED)"}}) {
    press(help.key);
    ASSERT_TRUE(t.WaitFor([&] { return shows(help.item); }));
    press("F1");
    ASSERT_TRUE(t.WaitFor(
        [&] { return Shows(t, 25, 4, "  ↑↓  ") && t.ScreenText().find(help.text) != std::string::npos; }));
    check(std::string("the help page of ") + kTopics[help.item].headline);
  }
  // The calculator: its form, the results of the worked example, the narrative, and the menu
  // again with the notes page.
  press("w");
  ASSERT_TRUE(t.WaitFor([&] { return t.ScreenText().find("Enter values.") != std::string::npos; }));
  check("the calculator's form");
  for (const char* key : {"6", "Enter", "2", "Enter", "2", "Enter", "2", "Enter", "2", "Enter", "2", "Enter"}) {
    press(key);
    check(std::string("the calculator after ") + key, false);
  }
  ASSERT_TRUE(t.WaitForText("Press any key."));
  check("the calculator's results");
  press("Space");
  ASSERT_TRUE(t.WaitForText("Total number in the downline:"));
  check("the calculator's narrative");
  press("Space");
  ASSERT_TRUE(t.WaitForText("The figures you have just seen"));
  check("the calculator's notes");
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

INSTANTIATE_TEST_SUITE_P(Terminals, EveryScreen,
                         ::testing::Values(Kind{"xterm_256color", "xterm-256color", false, false},
                                           Kind{"xterm_direct", "xterm-direct", false, false},
                                           Kind{"xterm", "xterm", false, true},
                                           Kind{"screen_256color", "screen-256color", false, false},
                                           Kind{"linux", "linux", false, true},
                                           Kind{"monochrome", "xterm-256color", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// In a locale without UTF-8 the glyphs fall back to the terminal's line drawing and ASCII, and
// nothing else changes: every cell keeps its place and colours, and the frames never use the
// repeat-character capability (which many terminals that claim it lack).
TEST(Presentation, LocaleWithoutUtf8KeepsEveryCellInPlace) {
  Launch utf8 = App();
  Launch plain = App({{"LC_ALL", "C"}});
  PtyTerminal a(utf8), b(plain);
  const std::regex repeat("\x1b\\[[0-9]*b");
  // The cells of b that do not show what a does (at most five).
  auto faults = [&](std::size_t step) {
    std::vector<std::string> found;
    for (int row = 0; row < 25 && found.size() < 5; ++row) {
      for (int col = 0; col < 80 && found.size() < 5; ++col) {
        const e2e::Cell want = a.CellAt(row, col), got = b.CellAt(row, col);
        const bool ascii = want.text.size() == 1;
        const bool same = got.bg == want.bg && (!e2e::ShowsForeground(want) || got.fg == want.fg) &&
                          (ascii ? got.text == want.text : !got.text.empty());
        if (same) continue;
        found.push_back("step " + std::to_string(step) + ", row " + std::to_string(row + 1) + " column " +
                        std::to_string(col + 1) + ": '" + got.text + "' " + std::to_string(got.fg) + "/" +
                        std::to_string(got.bg) + " where UTF-8 shows '" + want.text + "' " + std::to_string(want.fg) +
                        "/" + std::to_string(want.bg));
      }
    }
    return found;
  };
  // The title, then Space and 13 Downs: each step is checked once a shows it whole and b
  // has caught up with it.
  for (std::size_t step = 0; step <= 14; ++step) {
    if (step > 0) {
      a.Send(step == 1 ? " " : kDown);
      b.Send(step == 1 ? " " : kDown);
    }
    ASSERT_TRUE(a.WaitFor([&] {
      return step == 0 ? a.ScreenText().find("Press any key.") != std::string::npos : ShowsItem(a, step - 1);
    })) << "step " << step << "\n" << a.ScreenText();
    b.WaitFor([&] { return faults(step).empty(); }, HasFailure() ? 0 : e2e::kDeadlineMs);
    for (const std::string& fault : faults(step)) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(b.CellAt(2, 79).text, "\u2592") << "the shade at the right edge, in line drawing";
  EXPECT_FALSE(std::regex_search(b.Received(), repeat));
  EXPECT_FALSE(std::regex_search(a.Received(), repeat));
}

// How the program waits, as /proc tells while it sleeps in epoll_wait: that call's time-out
// in milliseconds (-1: until input or a signal). Empty while it is doing anything else.
std::optional<long long> SleepingInEpollWait(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream syscall(proc + "/syscall");
  long number = -1;
  std::string fd, events, max, timeout;
  if (!(syscall >> number >> fd >> events >> max >> timeout)) return std::nullopt;
  if (number != SYS_epoll_wait && number != SYS_epoll_pwait) return std::nullopt;
  std::ifstream statFile(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || stat.size() <= paren + 2 || stat[paren + 2] != 'S') return std::nullopt;
  return static_cast<long long>(static_cast<int>(std::stoull(timeout, nullptr, 16)));
}

// Waiting for the user with nothing due (the menu, a help page, the calculator's fields; no
// time-out armed, no tour), the program sleeps until a key comes: no clock tick wakes it.
TEST(Presentation, WaitsForTheUserWithoutATimeOut) {
  PtyTerminal t(App());
  const auto sleepsUntilAKey = [&](const char* where) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(t.WaitInputTaken());
    std::optional<long long> timeout;
    ASSERT_TRUE(t.WaitFor([&] { return (timeout = SleepingInEpollWait(t.pid())).has_value(); }));
    EXPECT_EQ(*timeout, -1);
  };
  ASSERT_TRUE(t.WaitForText("Press any key."));
  sleepsUntilAKey("the title");
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 3, 21, "GENERAL INFORMATION"); }));
  sleepsUntilAKey("the menu");
  t.Send(kF1);
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 25, 4, "  ↑↓  "); }));
  sleepsUntilAKey("a help page");
  t.Send("w");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 3, 21, "WHAT-IF COMMISSION PROJECTION CALCULATOR"); })) << t.ScreenText();
  sleepsUntilAKey("the calculator's first field");
  t.Send("6\r");
  ASSERT_TRUE(t.WaitFor([&] { return Shows(t, 6, 67, "  6"); })) << t.ScreenText();
  sleepsUntilAKey("the calculator's second field");
}

// The libraries of the server's sessions and of the export (the system-call filter's, the
// PDF's) are loaded where they are used: the presentation on a terminal maps none of them.
TEST(Presentation, MapsNoLibraryOfTheSessionsOrTheExport) {
  PtyTerminal t(App());
  ASSERT_TRUE(t.WaitForText("Press any key."));
  std::ifstream maps("/proc/" + std::to_string(t.pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  ASSERT_NE(mapped.find("libtinfo"), std::string::npos) << "the maps read";
  for (const char* library : {"libseccomp", "libhpdf", "libvterm"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
}

}  // namespace
