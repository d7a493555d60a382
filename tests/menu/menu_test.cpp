// Menus read off the painted screen: hot letters from colours, movement and endings of both
// menu kinds, hooks and their order, time-out, keyboard toggles, cursor, the error line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "menu/error_line.h"
#include "menu/menu_engine.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/headless/headless_host.h"
#include "tests/support/boot.h"
#include "pc/machine.h"
#include "screen/video.h"

namespace {

using pc::headless::Rig;

// What the hooks saw, in order: "H<choice>" for the highlight hook, "K<choice>(<key>)" for the
// hot-key hook.
std::string gLog;
std::vector<uint8_t> gFlagsSeen;
std::vector<uint16_t> gCursorSeen;

void LogHighlight() { gLog += "H" + std::to_string(menu::Unit().MenuChoice) + " "; }
void LogHotKey() {
  char text[32];
  std::snprintf(text, sizeof text, "K%u(%02X) ", menu::Unit().MenuChoice, menu::Unit().MenuKey);
  gLog += text;
}
void ExitOnHotKey() {
  LogHotKey();
  menu::Unit().MenuExit = true;
}
void RepaintsWithOwnColour() {
  LogHighlight();
  screen::Unit().MenuColor = 0x12;  // as painting a screen record would
}
void RecordFlags() { gFlagsSeen.push_back(pc::M().Peek(pc::bda::kKeyboardFlags)); }
void RecordCursor() { gCursorSeen.push_back(pc::M().PeekWord(pc::bda::kCursorShape)); }

constexpr std::array<std::string_view, 14> kTopics = {
    "General",   "Version",    "Local Vendors", "No Load Retail", "Marketing",
    "Advantages", "Commissions", "What-if?",     "Technology",     "Hardware",
    "Prices",    "Real Estate", "Subscriptions", "Quit"};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(pc::MachineConfig()); }

  void Boot(const pc::MachineConfig& config) {
    rig.reset();
    rig = testing_support::BootMachine(config);
    gLog.clear();
    gFlagsSeen.clear();
    gCursorSeen.clear();
  }

  // Text in one attribute, straight into the unit's screen.
  static void Paint(int row, int col, std::string_view text, uint8_t attr) {
    std::vector<uint8_t> cells;
    for (char c : text) {
      cells.push_back(static_cast<uint8_t>(c));
      cells.push_back(attr);
    }
    screen::CopyCellsIn(cells.data(), screen::ScreenAddress(row, col),
                        static_cast<uint32_t>(text.size()));
  }
  // Text with one colour letter per cell: n 0x07, h 0x0F, a 0x0A, b 0x0B, m 0x1E, d 0x1F.
  static void PaintColoured(int row, int col, std::string_view text, std::string_view colours) {
    ASSERT_EQ(text.size(), colours.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      uint8_t attr = 0x07;
      switch (colours[i]) {
        case 'h': attr = 0x0F; break;
        case 'a': attr = 0x0A; break;
        case 'b': attr = 0x0B; break;
        case 'm': attr = 0x1E; break;
        case 'd': attr = 0x1F; break;
        default: break;
      }
      Paint(row, col + static_cast<int>(i), text.substr(i, 1), attr);
    }
  }
  // The main menu's layout: names on rows 3-16 from column 4, first letter 0x0B, rest 0x0A.
  static void PaintMainMenu() {
    for (std::size_t i = 0; i < kTopics.size(); ++i) {
      const int row = 3 + static_cast<int>(i);
      Paint(row, 4, kTopics[i], 0x0A);
      Paint(row, 4, kTopics[i].substr(0, 1), 0x0B);
    }
  }
  static void RunMainMenu() { menu::RunMenu(4, 2, 17, 24, 15, 4); }

  // File, Edit and Quit from column 2 of row 2; the blanks between them in 0x17.
  static void PaintFileEditQuit() {
    Paint(2, 1, std::string(40, ' '), 0x17);
    Paint(2, 2, "File", 0x1E);
    Paint(2, 7, "Edit", 0x1E);
    Paint(2, 12, "Quit", 0x1E);
  }
  static void RunBar() { menu::RunMenu(1, 2, 40, 2, 15, 4); }
  // The main menu or the File/Edit/Quit bar, painted and run.
  static void PaintAndRun(bool bar) {
    if (bar) {
      PaintFileEditQuit();
      RunBar();
    } else {
      PaintMainMenu();
      RunMainMenu();
    }
  }

  void Keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(rig->host.KeyByName(name)) << name;
  }
  std::vector<uint8_t> RowAttrs(int row) const {
    std::vector<uint8_t> attrs;
    for (int col = 1; col <= 80; ++col) attrs.push_back(rig->AttrAt(row, col));
    return attrs;
  }
  uint16_t CursorShape() const { return rig->machine->PeekWord(pc::bda::kCursorShape); }

  std::unique_ptr<Rig> rig;
};

// ---- vertical menu ----

struct HotLetterCase {
  const char* name;
  std::string_view text;
  std::string_view colours;
  uint8_t letter;  // 0: the row is no choice
  const char* menuText;
};

class HotLetters : public MenuTest, public ::testing::WithParamInterface<HotLetterCase> {};

TEST_P(HotLetters, ComeFromTheRowsColours) {
  const HotLetterCase& c = GetParam();
  PaintColoured(3, 4, c.text, c.colours);
  Paint(5, 4, "Zed", 0x07);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
  if (c.letter != 0) {
    EXPECT_EQ(menu::Unit().MenuLetter, c.letter);
    EXPECT_EQ(menu::Unit().MenuText, c.menuText);
    EXPECT_EQ(rig->AttrAt(3, 10), 0x4F);
  } else {
    EXPECT_EQ(menu::Unit().MenuLetter, 'Z');
    EXPECT_EQ(rig->AttrAt(5, 10), 0x4F);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vertical, HotLetters,
    ::testing::Values(
        HotLetterCase{"FirstLetterInItsOwnColour", "General", "baaaaaa", 'G', "GENERAL"},
        HotLetterCase{"FourthLetterAloneMarked", "Prices", "nnnhnn", 'C', "PRICES"},
        HotLetterCase{"OneColourTakesTheFirst", "quit now", "nnnnnnnn", 'Q', "QUIT"},
        HotLetterCase{"TwoMarkedKeepTheFirst", "Prices", "nhnhnn", 'P', "PRICES"},
        HotLetterCase{"MarkedBlankIsNoLetter", "Go on", "nnhnn", 'G', "GO"},
        HotLetterCase{"LastLetterMarked", "Edit", "nnnh", 'T', "EDIT"},
        HotLetterCase{"LeadingBlanksAndDigit", "  3 Items", "nnnnnnnnn", '3', "3"},
        HotLetterCase{"FrameSidesAreNoChoice", "\xB3 Menu \xB3", "nnnnnnnn", 'M', "MENU"},
        HotLetterCase{"ArrowMarkerAlone", "\x10", "n", 0x10, ""},
        HotLetterCase{"ArrowMarkerBeforeAWord", "\x10 Next", "nnnnnn", 0x10, "NEXT"},
        HotLetterCase{"LineCharactersOnly", "\xC4\xC4\xC4\xC4\xC5", "nnnnn", 0, ""},
        HotLetterCase{"ShadeAndBlocks", "\xB0\xB1\xDB\xFE", "nnnn", 0, ""}),
    CaseName<HotLetterCase>);

struct VerticalCase {
  const char* name;
  int16_t start;
  std::vector<std::string> keys;
  uint16_t choice;
  uint8_t letter;
  uint8_t key;
  const char* text;
};

class VerticalKeys : public MenuTest, public ::testing::WithParamInterface<VerticalCase> {};

TEST_P(VerticalKeys, MoveAndTake) {
  const VerticalCase& c = GetParam();
  PaintMainMenu();
  std::vector<std::vector<uint8_t>> before;
  for (int row = 1; row <= 25; ++row) before.push_back(RowAttrs(row));
  menu::Unit().MenuStart = c.start;
  Keys(c.keys);
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, c.choice);
  EXPECT_EQ(menu::Unit().MenuLetter, c.letter);
  EXPECT_EQ(menu::Unit().MenuKey, c.key);
  EXPECT_EQ(menu::Unit().MenuText, c.text);
  EXPECT_EQ(menu::Unit().MenuStart, c.choice);
  EXPECT_EQ(rig->host.ScriptLeft(), 0u);
  // The chosen row keeps the bar across the rectangle; every other row has its colours back.
  for (int row = 1; row <= 25; ++row) {
    if (row == c.choice + 2) {
      for (int col = 4; col <= 17; ++col) EXPECT_EQ(rig->AttrAt(row, col), 0x4F) << row << "," << col;
      EXPECT_EQ(rig->AttrAt(row, 18), 0x07);
    } else {
      EXPECT_EQ(RowAttrs(row), before[static_cast<std::size_t>(row - 1)]) << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MainMenu, VerticalKeys,
    ::testing::Values(
        VerticalCase{"EnterTakesTheFirst", 1, {"Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"DownThenEnter", 1, {"Down", "Enter"}, 2, 'V', 0x0D, "VERSION"},
        VerticalCase{"UpFromFirstWrapsToLast", 1, {"Up", "Enter"}, 14, 'Q', 0x0D, "QUIT"},
        VerticalCase{"ShiftTabWrapsToLast", 1, {"Shift-Tab", "Enter"}, 14, 'Q', 0x0D, "QUIT"},
        VerticalCase{"DownFromLastWrapsToFirst", 14, {"Down", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"SpaceWraps", 14, {"Space", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"TabWraps", 14, {"Tab", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"StartOnTheFifth", 5, {"Enter"}, 5, 'M', 0x0D, "MARKETING"},
        VerticalCase{"StartBeyondTheLast", 30, {"Enter"}, 14, 'Q', 0x0D, "QUIT"},
        VerticalCase{"StartZero", 0, {"Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"StartNegative", -3, {"Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"LowerCaseHotLetter", 1, {"r"}, 12, 'R', 'R', "REAL"},
        VerticalCase{"HotLetterWhereverTheBarIs", 9, {"Down", "l"}, 3, 'L', 'L', "LOCAL"},
        VerticalCase{"PunctuatedName", 1, {"W"}, 8, 'W', 'W', "WHAT-IF?"},
        VerticalCase{"CtrlATakesNothing", 1, {"Ctrl-A", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"LetterOfNoChoice", 1, {"z", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"UnlistedFunctionKey", 1, {"F3", "Home", "Enter"}, 1, 'G', 0x0D, "GENERAL"},
        VerticalCase{"LeftTakes", 1, {"Down", "Left"}, 2, 'V', 0x13, "VERSION"},
        VerticalCase{"RightTakes", 1, {"Right"}, 1, 'G', 0x04, "GENERAL"},
        VerticalCase{"CtrlSTakes", 1, {"Down", "Down", "Ctrl-S"}, 3, 'L', 0x13, "LOCAL"},
        VerticalCase{"CtrlDTakes", 4, {"Ctrl-D"}, 4, 'N', 0x04, "NO"}),
    CaseName<VerticalCase>);

// A topic page painted on the right, as the presentation's highlight hook does: under a
// multitasker its update copies rows 3-24 of the shadow buffer to the display.
void PaintsAPage() { screen::RefreshCells(screen::ScreenAddress(3, 21), 21 * 80 + 58); }

TEST_F(MenuTest, UnderAMultitaskerTheDisplayShowsOneBarWhereverItMoves) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::CGA;
  config.multitasker = true;
  Boot(config);
  ASSERT_TRUE(screen::Unit().ScreenShadowActive);
  PaintMainMenu();
  screen::RefreshCells(screen::ScreenStart(), 2000);
  std::vector<std::vector<uint8_t>> painted;
  for (int row = 1; row <= 25; ++row) painted.push_back(RowAttrs(row));
  menu::SetHighlightHook(PaintsAPage);
  Keys({"Down", "Down", "Up", "Up", "Up"});
  EXPECT_THROW(RunMainMenu(), pc::headless::ScriptExhausted);
  // On Quit, the last item: every other row on the display and in the shadow buffer as painted.
  const uint32_t display = rig->machine->VideoBase();
  for (int row = 3; row <= 16; ++row) {
    for (int col = 4; col <= 17; ++col) {
      const uint32_t cell = static_cast<uint32_t>(((row - 1) * 80 + col - 1) * 2 + 1);
      const uint8_t attr = row == 16 ? 0x4F : painted[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
      EXPECT_EQ(rig->machine->Peek(display + cell), attr) << "display row " << row << " column " << col;
      EXPECT_EQ(screen::ScreenAttr(row, col), attr) << "shadow row " << row << " column " << col;
    }
  }
}

TEST_F(MenuTest, SideKeysDoNothingWhenSwitchedOff) {
  PaintMainMenu();
  menu::Unit().SideKeysSelect = false;
  menu::SetHighlightHook(LogHighlight);
  Keys({"Left", "Right", "Down", "Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_EQ(gLog, "H1 H1 H1 H2 H2 ");
  // Typed control codes keep their meaning whatever the setting.
  PaintMainMenu();
  Keys({"Ctrl-S"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuKey, 0x13);
}

TEST_F(MenuTest, EscCancelsAndRemovesTheBar) {
  PaintMainMenu();
  std::vector<std::vector<uint8_t>> before;
  for (int row = 1; row <= 25; ++row) before.push_back(RowAttrs(row));
  const std::string names = rig->RowText(3) + rig->RowText(4);
  menu::Unit().MenuStart = 3;
  Keys({"Down", "Esc"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 0);
  EXPECT_EQ(menu::Unit().MenuLetter, ' ');
  EXPECT_EQ(menu::Unit().MenuText, "");
  EXPECT_EQ(menu::Unit().MenuKey, 0x1B);
  EXPECT_EQ(menu::Unit().MenuStart, 3);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowAttrs(row), before[static_cast<std::size_t>(row - 1)]) << row;
  EXPECT_EQ(rig->RowText(3) + rig->RowText(4), names);
}

TEST_F(MenuTest, EscIgnoredWhenMenuEscapeIsOff) {
  PaintMainMenu();
  menu::Unit().MenuEscape = false;
  menu::SetHighlightHook(LogHighlight);
  Keys({"Esc", "Down", "Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_EQ(gLog, "H1 H1 H2 H2 ");
}

TEST_F(MenuTest, ReopensOnTheChoiceTakenLast) {
  PaintMainMenu();
  Keys({"p"});
  RunMainMenu();
  ASSERT_EQ(menu::Unit().MenuChoice, 11);
  PaintMainMenu();  // the caller repaints over the bar
  Keys({"Down", "Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 12);
}

TEST_F(MenuTest, MenuTextReadsOnPastTheRowUpTo81Characters) {
  Paint(3, 4, std::string(77, 'a'), 0x07);
  Paint(4, 1, std::string(20, 'b'), 0x07);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuText, std::string(77, 'A') + "BBBB");
}

TEST_F(MenuTest, ChoiceOnTheScreensLastRowIsNeverFirstOrLast) {
  Paint(3, 4, "Alpha", 0x07);
  Paint(25, 4, "Omega", 0x07);
  Keys({"Up", "Enter"});
  menu::RunMenu(4, 2, 17, 25, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 1);  // Up wrapped to the last choice, which is row 3
  Keys({"Down", "Enter"});
  menu::RunMenu(4, 2, 17, 25, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 2);  // but Down still reaches row 25
  EXPECT_EQ(menu::Unit().MenuLetter, 'O');
}

TEST_F(MenuTest, RectangleBeyondTheScreenIsCutToIt) {
  PaintMainMenu();
  Keys({"Up", "Enter"});
  menu::RunMenu(4, 2, 17, 200, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 14);
}

TEST_F(MenuTest, PainterArmedMenuSubtractsTheRowShift) {
  PaintMainMenu();
  screen::Unit().MenuArmed = true;
  screen::Unit().MenuRowShift = 1;
  screen::Unit().MenuColor = 0x70;
  Keys({"Up", "Enter"});
  menu::ScreenMenu(4, 4, 17, 17);  // rows 3-16 once shifted
  EXPECT_EQ(menu::Unit().MenuChoice, 14);
  EXPECT_EQ(rig->AttrAt(16, 10), 0x70);
  EXPECT_FALSE(screen::Unit().MenuArmed);
}

TEST_F(MenuTest, ScreenMenuWithoutArmingDoesNothing) {
  PaintMainMenu();
  const auto attrs = RowAttrs(3);
  menu::Unit().MenuChoice = 9;
  menu::Unit().MenuLetter = 'P';
  menu::Unit().MenuKey = 'P';
  menu::Unit().MenuText = "PRICES";
  Keys({"Enter"});
  menu::ScreenMenu(4, 2, 17, 24);
  EXPECT_EQ(menu::Unit().MenuChoice, 9);
  EXPECT_EQ(menu::Unit().MenuLetter, 'P');
  EXPECT_EQ(menu::Unit().MenuKey, 'P');
  EXPECT_EQ(menu::Unit().MenuText, "PRICES");
  EXPECT_EQ(RowAttrs(3), attrs);
  EXPECT_EQ(rig->host.ScriptLeft(), 1u);
  EXPECT_EQ(CursorShape(), 0x0607);
}

// ---- hot keys and hooks ----

TEST_F(MenuTest, HotKeyCallsBothHooksAndTheMenuGoesOn) {
  PaintMainMenu();
  menu::SetHighlightHook(LogHighlight);
  menu::SetHotKeys(";<", LogHotKey);
  Keys({"Down", "F1", "F2", "F3", "Enter"});
  RunMainMenu();
  EXPECT_EQ(gLog, "H1 H2 H2 K2(3B) H2 K2(3C) H2 H2 ");
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
}

TEST_F(MenuTest, MenuExitFromTheHotKeyHookTakesTheCurrentChoice) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    menu::SetHighlightHook(LogHighlight);
    menu::SetHotKeys(";", ExitOnHotKey);
    Keys({bar ? "Right" : "Down", "F1"});
    PaintAndRun(bar);
    EXPECT_EQ(gLog, "H1 H2 H2 K2(3B) H2 ");
    EXPECT_EQ(menu::Unit().MenuChoice, 2);
    EXPECT_EQ(menu::Unit().MenuKey, 0x3B);
    EXPECT_EQ(menu::Unit().MenuStart, 2);
    EXPECT_EQ(rig->AttrAt(bar ? 2 : 4, bar ? 8 : 5), 0x4F);
  }
}

TEST_F(MenuTest, UpAsHotKeyNoLongerMoves) {
  PaintMainMenu();
  menu::SetHighlightHook(LogHighlight);
  menu::SetHotKeys("H", LogHotKey);  // 0x48, Up's scan code
  Keys({"Up", "Enter"});
  RunMainMenu();
  EXPECT_EQ(gLog, "H1 H1 K1(48) H1 ");
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
}

TEST_F(MenuTest, HotKeyListIsCutToForty) {
  menu::SetHotKeys(std::string(39, 'a') + ";<", LogHotKey);
  EXPECT_EQ(menu::Unit().HotKeyList.size(), 40u);
  PaintMainMenu();
  Keys({"F2", "F1", "Esc"});
  RunMainMenu();
  EXPECT_EQ(gLog, "K1(3B) ");  // F2 fell off the list
}

struct ProtocolCase {
  const char* name;
  bool bar;
  std::vector<std::string> keys;
  const char* log;
};

class HookOrder : public MenuTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(HookOrder, FollowsTheProtocol) {
  const ProtocolCase& c = GetParam();
  menu::SetHighlightHook(LogHighlight);
  menu::SetHotKeys(";", LogHotKey);
  Keys(c.keys);
  if (c.bar) {
    PaintFileEditQuit();
    RunBar();
  } else {
    PaintMainMenu();
    RunMainMenu();
  }
  EXPECT_EQ(gLog, c.log);
  EXPECT_EQ(rig->host.ScriptLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BothKinds, HookOrder,
    ::testing::Values(
        ProtocolCase{"VerticalOpenEsc", false, {"Esc"}, "H1 "},
        ProtocolCase{"VerticalDown", false, {"Down", "Esc"}, "H1 H2 "},
        ProtocolCase{"VerticalHotKey", false, {"F1", "Esc"}, "H1 H1 K1(3B) "},
        ProtocolCase{"VerticalHotLetter", false, {"c"}, "H1 H7 "},
        ProtocolCase{"VerticalEnter", false, {"Down", "Enter"}, "H1 H2 H2 "},
        ProtocolCase{"VerticalMeaninglessKey", false, {"PgDn", "Esc"}, "H1 H1 "},
        ProtocolCase{"BarOpenEsc", true, {"Esc"}, "H1 "},
        ProtocolCase{"BarRight", true, {"Right", "Esc"}, "H1 H2 "},
        ProtocolCase{"BarHotKey", true, {"F1", "Esc"}, "H1 H1 K1(3B) "},
        ProtocolCase{"BarHotLetter", true, {"e"}, "H1 H1 H2 "},
        ProtocolCase{"BarEnter", true, {"Enter"}, "H1 H1 H1 "},
        ProtocolCase{"BarDownEnds", true, {"Right", "Down"}, "H1 H2 H2 "}),
    CaseName<ProtocolCase>);

TEST_F(MenuTest, HooksCannotChangeTheBarColour) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    menu::SetHighlightHook(RepaintsWithOwnColour);
    Keys({bar ? "Right" : "Down", "Enter"});
    PaintAndRun(bar);
    EXPECT_EQ(screen::Unit().MenuColor, 0x4F);
    EXPECT_EQ(rig->AttrAt(bar ? 2 : 4, bar ? 8 : 5), 0x4F);
  }
}

void ExitOnHighlight() {
  LogHighlight();
  if (menu::Unit().MenuKey == 'x') menu::Unit().MenuExit = true;
}
void ExitAtOnce() {
  LogHighlight();
  menu::Unit().MenuExit = true;
}

TEST_F(MenuTest, MenuExitFromTheHighlightHookTakesTheCurrentChoiceInBothKinds) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    menu::SetHighlightHook(ExitOnHighlight);
    menu::Unit().MenuKey = 0;
    Keys({bar ? "Right" : "Down", "F3"});  // F3 means nothing to the menu
    PaintAndRun(bar);
    EXPECT_EQ(gLog, "H1 H2 H2 H2 ");
    EXPECT_EQ(menu::Unit().MenuChoice, 2);
    EXPECT_EQ(menu::Unit().MenuStart, 2);
    EXPECT_EQ(rig->AttrAt(bar ? 2 : 4, bar ? 8 : 5), 0x4F);
  }
}

TEST_F(MenuTest, MenuExitFromTheFirstHighlightTakesTheStartChoiceWithoutAKey) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    menu::SetHighlightHook(ExitAtOnce);
    menu::Unit().MenuStart = 3;
    Keys({"Down"});
    PaintAndRun(bar);
    EXPECT_EQ(gLog, "H3 H3 ");
    EXPECT_EQ(menu::Unit().MenuChoice, 3);
    EXPECT_EQ(menu::Unit().MenuLetter, bar ? 'Q' : 'L');
    EXPECT_EQ(rig->host.ScriptLeft(), 1u);  // the Down was never read
  }
}

// A hot-key hook that runs a bar menu of its own, as painting a record with a menu would.
void NestedBarMenu() {
  menu::SetHighlightHook(nullptr);
  menu::RunMenu(1, 25, 40, 25, 15, 4);
  gLog += "bar" + std::to_string(menu::Unit().MenuChoice) + " ";
}

TEST_F(MenuTest, MenuRunFromAHookLeavesTheOuterMenuIntact) {
  PaintMainMenu();
  Paint(25, 2, "File Edit Quit", 0x1E);  // below the main menu's rectangle
  menu::SetHotKeys(";", NestedBarMenu);
  Keys({"Down", "F1", "q", "Down", "Enter"});
  RunMainMenu();
  EXPECT_EQ(gLog, "bar3 ");
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuLetter, 'L');
  EXPECT_EQ(rig->AttrAt(5, 5), 0x4F);
  EXPECT_EQ(rig->AttrAt(4, 5), 0x0A);  // the outer bar left row 4 as it was
}

// The hidden cursor's place for the host follows the bar, and goes with the menu: a menu run
// from a hook leaves the outer menu's in place.
std::vector<pc::FocusCell> gFocusSeen;
void RecordFocus() { gFocusSeen.push_back(pc::M().focus); }
void NestedBarMenuSeeingFocus() {
  menu::RunMenu(1, 25, 40, 25, 15, 4);
  RecordFocus();
}

TEST_F(MenuTest, FocusIsOnTheHighlightedItemWhileTheMenuRuns) {
  gFocusSeen.clear();
  PaintMainMenu();
  Paint(25, 2, "File Edit Quit", 0x1E);
  menu::SetHighlightHook(RecordFocus);
  menu::SetHotKeys(";", NestedBarMenuSeeingFocus);
  Keys({"Down", "F1", "Right", "Enter", "Esc"});
  RunMainMenu();
  // General, Version, Version again before F1's hook; in the bar below, File then Edit, where
  // each of its items starts; Version again once the bar has gone.
  ASSERT_GE(gFocusSeen.size(), 6u);
  const std::vector<pc::FocusCell> outer = {{2, 3}, {3, 3}, {3, 3}};
  EXPECT_EQ(std::vector<pc::FocusCell>(gFocusSeen.begin(), gFocusSeen.begin() + 3), outer);
  EXPECT_EQ(gFocusSeen[3], (pc::FocusCell{24, 0}));
  for (std::size_t i = 4; i + 1 < gFocusSeen.size(); ++i) EXPECT_EQ(gFocusSeen[i], (pc::FocusCell{24, 5})) << i;
  EXPECT_EQ(gFocusSeen.back(), (pc::FocusCell{3, 3}));
  EXPECT_EQ(rig->machine->focus, pc::FocusCell{}) << "no menu runs";
}

// ---- bar colour ----

struct ColourCase {
  const char* name;
  uint8_t fg, bg;
  bool mapped;
  bool inverse;
  uint8_t bar;
};

class BarColour : public MenuTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(BarColour, OnTheChosenRow) {
  const ColourCase& c = GetParam();
  std::array<uint8_t, 128> map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = 0x07;
  map[0x4F] = 0x70;
  if (c.mapped) screen::Unit().ColorMap = map.data();
  screen::Unit().InverseHighlight = c.inverse;
  PaintMainMenu();
  Keys({"Enter"});
  menu::RunMenu(4, 2, 17, 24, c.fg, c.bg);
  for (int col = 4; col <= 17; ++col) EXPECT_EQ(rig->AttrAt(3, col), c.bar) << col;
}

INSTANTIATE_TEST_SUITE_P(
    Vertical, BarColour,
    ::testing::Values(ColourCase{"WhiteOnRed", 15, 4, false, false, 0x4F},
                      ColourCase{"ThroughTheColourMap", 15, 4, true, false, 0x70},
                      ColourCase{"MapKeepsTheBlinkBit", 15, 12, true, false, 0xF0},
                      // Inverted from the row's first cell, 0x0B.
                      ColourCase{"ZeroColourInverts", 0, 0, false, false, 0x7C},
                      ColourCase{"InverseHighlightInverts", 15, 4, false, true, 0x7C}),
    CaseName<ColourCase>);

TEST_F(MenuTest, InvertedBarTakesTheSecondCellsColourInABar) {
  PaintFileEditQuit();
  Keys({"Right", "Enter"});
  menu::RunMenu(1, 2, 40, 2, 0, 0);
  // Edit's bar covers the blanks either side (0x17); its second cell is the E (0x1E).
  for (int col = 6; col <= 11; ++col) EXPECT_EQ(rig->AttrAt(2, col), 0x1E ^ 0x77) << col;
  EXPECT_EQ(rig->AttrAt(2, 5), 0x1E);
  EXPECT_EQ(rig->AttrAt(2, 12), 0x1E);
}

// ---- time-out ----

TEST_F(MenuTest, TimeOutActsAsEscAfterSixTimesEighteenTicks) {
  PaintMainMenu();
  menu::Unit().MenuTimeout = 5;
  rig->host.Pause(7000);  // the Enter after it comes too late
  Keys({"Enter"});
  const uint64_t start = rig->host.Now();
  const uint32_t startTick = pc::M().Ticks();
  const int presents = rig->host.presents;
  RunMainMenu();
  const uint64_t waited = rig->host.Now() - start;
  EXPECT_EQ(menu::Unit().MenuChoice, 0);
  EXPECT_EQ(menu::Unit().MenuKey, 0x1B);
  EXPECT_EQ(rig->host.ScriptLeft(), 2u);
  // 108 ticks are 5.93 s, the start tick caught part-way through; it ends at the 108th tick,
  // by a wait that lasted until it rather than a poll every tick.
  EXPECT_GE(waited, 5870u);
  EXPECT_LE(waited, 5940u);
  EXPECT_EQ(pc::M().Ticks(), startTick + 108);
  EXPECT_LE(rig->host.presents - presents, 4);
}

TEST_F(MenuTest, TimeOutCountsFromEachKeyWait) {
  PaintMainMenu();
  menu::Unit().MenuTimeout = 5;
  rig->host.Pause(4000);
  Keys({"Down"});
  rig->host.Pause(5000);
  Keys({"Down"});
  rig->host.Pause(5800);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
}

TEST_F(MenuTest, TimeOutWithMenuEscapeOffIsAMeaninglessKey) {
  PaintMainMenu();
  menu::Unit().MenuTimeout = 1;
  menu::Unit().MenuEscape = false;
  menu::SetHighlightHook(LogHighlight);
  rig->host.Pause(2500);  // one time-out (2 s), then the key wait starts again
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
  EXPECT_EQ(gLog, "H1 H1 H1 ");
}

TEST_F(MenuTest, IdleHookRunsWhileWaiting) {
  PaintMainMenu();
  menu::Unit().MenuIdleHook = RecordFlags;
  rig->host.Pause(1000);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_GE(gFlagsSeen.size(), 18u);  // one pass every clock tick of waiting
}

// ---- bar menu ----

struct BarCase {
  const char* name;
  int16_t start;
  bool upDownReturn;
  std::vector<std::string> keys;
  uint16_t choice;
  uint8_t letter;
  uint8_t key;
  const char* text;
  bool chosen;  // false: the menu was left with Up or Down
};

class BarKeys : public MenuTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarKeys, MoveTakeAndEnd) {
  const BarCase& c = GetParam();
  PaintFileEditQuit();
  const auto before = RowAttrs(2);
  menu::Unit().MenuStart = c.start;
  menu::Unit().UpDownKeysReturn = c.upDownReturn;
  Keys(c.keys);
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, c.choice);
  EXPECT_EQ(menu::Unit().MenuLetter, c.letter);
  EXPECT_EQ(menu::Unit().MenuKey, c.key);
  EXPECT_EQ(menu::Unit().MenuText, c.text);
  EXPECT_EQ(rig->host.ScriptLeft(), 0u);
  if (c.chosen) {
    EXPECT_EQ(menu::Unit().MenuStart, c.choice);
    // One cell either side of the word; the first item starts left of column 2's blank.
    const int first = 2 + (c.choice - 1) * 5;
    for (int col = first - 1; col <= first + 4; ++col) EXPECT_EQ(rig->AttrAt(2, col), 0x4F) << col;
    EXPECT_EQ(rig->AttrAt(2, first + 5), before[static_cast<std::size_t>(first + 4)]);
  } else {
    EXPECT_EQ(menu::Unit().MenuStart, c.start);
    EXPECT_EQ(RowAttrs(2), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileEditQuit, BarKeys,
    ::testing::Values(
        BarCase{"HotLetterTakesEdit", 1, true, {"e"}, 2, 'E', 'E', "EDIT", true},
        BarCase{"EnterTakesTheFirst", 1, true, {"Enter"}, 1, 'F', 0x0D, "FILE", true},
        BarCase{"RightFromLastWraps", 3, true, {"Right", "Enter"}, 1, 'F', 0x0D, "FILE", true},
        BarCase{"LeftFromFirstWraps", 1, true, {"Left", "Enter"}, 3, 'Q', 0x0D, "QUIT", true},
        BarCase{"ShiftTabMovesLeft", 2, true, {"Shift-Tab", "Enter"}, 1, 'F', 0x0D, "FILE", true},
        BarCase{"SpaceAndTabMoveRight", 1, true, {"Space", "Tab", "Enter"}, 3, 'Q', 0x0D, "QUIT", true},
        BarCase{"StartBeyondTheLast", 9, true, {"Enter"}, 3, 'Q', 0x0D, "QUIT", true},
        BarCase{"CtrlATakesNothing", 1, true, {"Ctrl-A", "Enter"}, 1, 'F', 0x0D, "FILE", true},
        BarCase{"DownEnds", 1, true, {"Right", "Down"}, 2, 'E', 0x18, "EDIT", false},
        BarCase{"UpEnds", 3, true, {"Up"}, 3, 'Q', 0x05, "QUIT", false},
        BarCase{"UpDownIgnoredWhenOff", 1, false, {"Down", "Up", "Enter"}, 1, 'F', 0x0D, "FILE", true},
        BarCase{"CtrlXStillEnds", 1, false, {"Ctrl-X"}, 1, 'F', 0x18, "FILE", false},
        BarCase{"CtrlEStillEnds", 2, false, {"Ctrl-E"}, 2, 'E', 0x05, "EDIT", false}),
    CaseName<BarCase>);

TEST_F(MenuTest, BarEscCancelsAndRemovesTheBar) {
  PaintFileEditQuit();
  const auto before = RowAttrs(2);
  menu::Unit().MenuStart = 2;
  Keys({"Right", "Esc"});
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, 0);
  EXPECT_EQ(menu::Unit().MenuLetter, ' ');
  EXPECT_EQ(menu::Unit().MenuText, "");
  EXPECT_EQ(menu::Unit().MenuKey, 0x1B);
  EXPECT_EQ(menu::Unit().MenuStart, 2);
  EXPECT_EQ(RowAttrs(2), before);
}

TEST_F(MenuTest, BarOffersOnlyTheFirst24Words) {
  std::string row;
  for (char c = 'A'; c <= 'Z'; ++c) row += std::string(1, c) + " ";
  row += "1 2 3 4";
  Paint(2, 1, row, 0x07);
  Keys({"Left", "Enter"});
  menu::RunMenu(1, 2, 80, 2, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 24);
  EXPECT_EQ(menu::Unit().MenuText, "X");
  Keys({"1", "z", "Enter"});  // the 27th and 26th words are no items
  menu::RunMenu(1, 2, 80, 2, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 24);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
}

TEST_F(MenuTest, BarHotLetterMarkedByColour) {
  Paint(2, 1, std::string(40, ' '), 0x1E);
  PaintColoured(2, 2, "File Edit Quit", "mmmmmmdmmmmmmd");
  Keys({"d"});
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, 2);  // the d of Edit
  EXPECT_EQ(menu::Unit().MenuLetter, 'D');
  Paint(2, 1, std::string(40, ' '), 0x1E);
  PaintColoured(2, 2, "File Edit Quit", "mmmmmmdmmmmmmd");
  Keys({"t", "q"});  // Quit's marked last letter is not examined
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuLetter, 'Q');
  // A word ending within two columns of the right edge is not examined for a mark either.
  Paint(2, 1, std::string(40, ' '), 0x1E);
  PaintColoured(2, 2, "File Edit Quit", "mmmmmmdmmmmmmd");
  Keys({"e"});
  menu::RunMenu(1, 2, 12, 2, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuLetter, 'E');
}

TEST_F(MenuTest, BarWordUpToTheRightColumnKeepsItsLastLetter) {
  PaintFileEditQuit();
  Keys({"q"});
  menu::RunMenu(1, 2, 15, 2, 15, 4);  // Quit ends in column 15
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuText, "QUIT");
  for (int col = 11; col <= 15; ++col) EXPECT_EQ(rig->AttrAt(2, col), 0x4F) << col;
  EXPECT_EQ(rig->AttrAt(2, 16), 0x17);
}

// The colours of a bar's word are compared with the cell left of the word, here outside the
// rectangle, and not with the word's own first letter; the bar of a word in the rectangle's left
// column starts on the word itself.
TEST_F(MenuTest, BarWordInTheLeftColumnAgainstTheCellLeftOfIt) {
  Paint(2, 1, std::string(40, ' '), 0x17);
  PaintColoured(2, 2, "Quit Edit", "mmnnnnnnn");  // Q and u differ from the 0x17 left of them
  Paint(2, 7, "Edit", 0x17);
  Keys({"u", "Enter"});  // no word has U: against Q's own colour only i would be marked
  menu::RunMenu(2, 2, 40, 2, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
  EXPECT_EQ(menu::Unit().MenuLetter, 'Q');
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_EQ(rig->AttrAt(2, 1), 0x17);  // left of the rectangle: not under the bar
  for (int col = 2; col <= 6; ++col) EXPECT_EQ(rig->AttrAt(2, col), 0x4F) << col;
  EXPECT_EQ(rig->AttrAt(2, 7), 0x17);
}

TEST_F(MenuTest, TheFirstOfTwoChoicesWithTheSameHotLetterWins) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    if (bar) {
      Paint(2, 1, " Open Apply Add", 0x07);
      Keys({"a"});
      RunBar();
    } else {
      Paint(3, 4, "Open", 0x07);
      Paint(4, 4, "Apply", 0x07);
      Paint(5, 4, "Add", 0x07);
      menu::Unit().MenuStart = 3;  // the bar starts on the lower one
      Keys({"a"});
      RunMainMenu();
    }
    EXPECT_EQ(menu::Unit().MenuChoice, 2);
    EXPECT_EQ(menu::Unit().MenuText, "APPLY");
  }
}

TEST_F(MenuTest, AStaleMenuExitIsClearedWhenABarMenuStarts) {
  PaintFileEditQuit();
  menu::Unit().MenuExit = true;
  Keys({"Right", "Enter"});
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_FALSE(menu::Unit().MenuExit);
}

// On a screen of 43 rows every row is a choice row; the last row of the screen, not row 25,
// is the one that is never first or last.
TEST_F(MenuTest, AVerticalMenuOnATallerScreen) {
  pc::MachineConfig config;
  config.rows = 43;
  Boot(config);
  Paint(3, 4, "Alpha", 0x07);
  Paint(25, 4, "Twenty-five", 0x07);
  Paint(40, 4, "Forty", 0x07);
  Paint(43, 4, "Last", 0x07);
  Keys({"Up", "Enter"});
  menu::RunMenu(4, 2, 17, 43, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuLetter, 'F');
  EXPECT_EQ(rig->AttrAt(40, 4), 0x4F);
  Keys({"Down", "Enter"});  // from Forty, Down still reaches the screen's last row
  menu::RunMenu(4, 2, 17, 43, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 4);
  EXPECT_EQ(menu::Unit().MenuLetter, 'L');
  Keys({"t"});
  menu::RunMenu(4, 2, 17, 43, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 2);
  EXPECT_EQ(menu::Unit().MenuText, "TWENTY-FIVE");
}

// After a 25-row screen the painter leaves MenuRowShift at 1; RunMenu's rectangle is not
// shifted, so its bottom row still holds a choice.
TEST_F(MenuTest, RunMenuResetsTheRowShift) {
  PaintMainMenu();
  screen::Unit().MenuRowShift = 1;
  Keys({"Up", "Enter"});
  menu::RunMenu(4, 3, 17, 16, 15, 4);
  EXPECT_EQ(screen::Unit().MenuRowShift, 0);
  EXPECT_EQ(menu::Unit().MenuLetter, 'Q');
  EXPECT_EQ(rig->AttrAt(16, 4), 0x4F);
}

TEST_F(MenuTest, TopEqualBottomIsABarEvenOneColumnWide) {
  Paint(2, 5, "XYZ", 0x07);
  Keys({"Enter"});
  menu::RunMenu(5, 2, 5, 2, 15, 4);
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
  EXPECT_EQ(menu::Unit().MenuLetter, 'X');
  EXPECT_EQ(menu::Unit().MenuText, "X");
  EXPECT_EQ(rig->AttrAt(2, 5), 0x4F);
  EXPECT_EQ(rig->AttrAt(2, 6), 0x07);
}

// ---- no choices ----

TEST_F(MenuTest, EmptyRectangleShowsTheErrorLine) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    Boot(pc::MachineConfig());
    Paint(1, 1, std::string(80, '#'), 0x07);
    Paint(5, 4, "\xC4\xC4\xC4\xC4", 0x07);
    menu::Unit().MenuChoice = 7;
    menu::Unit().MenuLetter = 'S';
    rig->machine->int10Log.clear();
    Keys({"F1", "Enter"});
    if (bar) {
      menu::RunMenu(4, 5, 17, 5, 15, 4);
    } else {
      menu::RunMenu(4, 4, 17, 10, 15, 4);
    }
    EXPECT_EQ(rig->RowText(1),
              "Error # 254 ERROR: No menu choices found. Press any key..." + std::string(22, ' '));
    EXPECT_EQ(rig->host.ScriptLeft(), 0u);
    EXPECT_EQ(rig->machine->KeysBuffered(), 1u);  // F1 took both its codes, Enter is left
    // The vertical menu has cleared its results; the bar menu has not touched them.
    EXPECT_EQ(menu::Unit().MenuChoice, bar ? 7 : 0);
    EXPECT_EQ(menu::Unit().MenuLetter, bar ? 'S' : ' ');
    for (const pc::Regs& r : rig->machine->int10Log) EXPECT_NE(r.ah(), 0x01);  // cursor left alone
    EXPECT_FALSE(screen::Unit().MenuArmed);
  }
}

TEST_F(MenuTest, ErrorLinePadsTheCodeAndConsumesBothCodesOfAKey) {
  Paint(1, 1, std::string(80, '#'), 0x07);
  Paint(2, 1, "second row", 0x07);
  pc::ConsoleAttr() = 0x1F;
  Keys({"F1", "a"});
  menu::ShowErrorLine(5, "Disk full.");
  EXPECT_EQ(rig->RowText(1), "Error #   5 Disk full. Press any key..." + std::string(41, ' '));
  EXPECT_EQ(rig->AttrAt(1, 1), 0x1F);
  EXPECT_EQ(rig->AttrAt(1, 80), 0x1F);
  EXPECT_EQ(rig->RowText(2, 1, 10), "second row");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 2);
  EXPECT_FALSE(rig->host.tones.empty());  // the bell
  EXPECT_EQ(rig->host.messageRows, 0x1u) << "the line is kept in view while it waits";
  EXPECT_EQ(pc::ReadKey(), 'a');
}

// ---- keyboard toggles and cursor ----

struct KeyboardCase {
  const char* name;
  bool enhanced;
  uint8_t whileWaiting;
  uint8_t after;
};

class KeyboardToggles : public MenuTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardToggles, NumLockOffWhileWaitingUnlessEnhanced) {
  const KeyboardCase& c = GetParam();
  pc::MachineConfig config;
  config.enhancedKeyboard = c.enhanced;
  Boot(config);
  // Num Lock and Caps Lock on, both Shift keys down.
  rig->machine->Poke(pc::bda::kKeyboardFlags, 0x63);
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    gFlagsSeen.clear();
    menu::SetHighlightHook(RecordFlags);
    Keys({"Space", "Enter"});
    PaintAndRun(bar);
    ASSERT_FALSE(gFlagsSeen.empty());
    EXPECT_EQ(gFlagsSeen.back(), c.whileWaiting);
    EXPECT_EQ(rig->machine->Peek(pc::bda::kKeyboardFlags), c.after);
    rig->machine->Poke(pc::bda::kKeyboardFlags, 0x63);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Menus, KeyboardToggles,
    ::testing::Values(KeyboardCase{"PlainKeyboard", false, 0x43, 0x60},
                      KeyboardCase{"EnhancedKeyboard", true, 0x63, 0x63}),
    CaseName<KeyboardCase>);

struct CursorCase {
  const char* name;
  pc::Adapter adapter;
  uint16_t shape;
  uint16_t after;
};

class MenuCursor : public MenuTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(MenuCursor, HiddenDuringTheMenuRestoredAfter) {
  const CursorCase& c = GetParam();
  pc::MachineConfig config;
  config.adapter = c.adapter;
  config.cursorShape = c.shape;
  Boot(config);
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "bar" : "vertical");
    gCursorSeen.clear();
    menu::SetHighlightHook(RecordCursor);
    menu::SetHotKeys(";", RecordCursor);
    Keys({"F1", "Enter"});
    PaintAndRun(bar);
    for (uint16_t seen : gCursorSeen) EXPECT_EQ(seen, pc::kHiddenCursor);
    EXPECT_EQ(gCursorSeen.size(), bar ? 5u : 4u);  // the bar calls its hook once more on Enter
    // Restored after every menu, the second one too.
    EXPECT_EQ(CursorShape(), c.after);
  }
}

TEST_F(MenuTest, ACursorHiddenBeforeTheMenuStaysHidden) {
  pc::bios::SetCursorShape(pc::kHiddenCursor);
  menu::SetHighlightHook(RecordCursor);
  Keys({"Down", "Enter"});
  PaintMainMenu();
  RunMainMenu();
  EXPECT_EQ(CursorShape(), pc::kHiddenCursor);
  // The next menu, with the cursor shown again, gives that shape back.
  pc::bios::SetCursorShape(0x0407);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(CursorShape(), 0x0407);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, MenuCursor,
    ::testing::Values(CursorCase{"VgaUnderline", pc::Adapter::VGAColor, 0x0607, 0x0607},
                      CursorCase{"VgaBlock", pc::Adapter::VGAColor, 0x0007, 0x0007},
                      CursorCase{"MonochromeGetsItsOwnUnderline", pc::Adapter::MDA, 0x0607, 0x0C0D},
                      CursorCase{"MonochromeOtherShapeKept", pc::Adapter::MDA, 0x0B0C, 0x0B0C}),
    CaseName<CursorCase>);

// ---- the mouse ----

class MouseMenu : public MenuTest {
 protected:
  void SetUp() override {
    pc::MachineConfig config;
    config.mouse = true;
    Boot(config);
    ASSERT_TRUE(menu::Unit().MenuMouse);
  }
};

TEST_F(MouseMenu, TheWheelMovesTheHighlightAsUpAndDownDo) {
  menu::SetHighlightHook(LogHighlight);
  // Three notches down, one up: choice 3; then from the first choice up, round to the last.
  rig->host.MouseWheel(3);
  rig->host.Pause(10);
  rig->host.MouseWheel(-1);
  rig->host.Pause(10);
  Keys({"Enter"});
  PaintAndRun(false);
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(gLog, "H1 H2 H3 H4 H3 H3 ");
  menu::Unit().MenuStart = 1;
  rig->host.MouseWheel(-1);
  rig->host.Pause(10);
  Keys({"Enter"});
  RunMainMenu();
  EXPECT_EQ(menu::Unit().MenuChoice, 14);
  // In a bar, Up and Down end the menu, and so does the wheel.
  menu::Unit().MenuStart = 1;
  rig->host.MouseWheel(1);
  PaintAndRun(true);
  EXPECT_EQ(menu::Unit().MenuKey, 0x18);
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
}

TEST_F(MouseMenu, AClickOnAChoiceHighlightsAndTakesIt) {
  menu::SetHighlightHook(LogHighlight);
  rig->host.MouseClick(6, 7);  // "Marketing", on row 7
  PaintAndRun(false);
  EXPECT_EQ(menu::Unit().MenuChoice, 5);
  EXPECT_EQ(menu::Unit().MenuLetter, 'M');
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_EQ(menu::Unit().MenuText, "MARKETING");
  EXPECT_EQ(rig->AttrAt(7, 4), 0x4F);
  EXPECT_EQ(rig->AttrAt(3, 4), 0x0B);
  EXPECT_EQ(menu::Unit().MenuStart, 5);
  EXPECT_EQ(gLog, "H1 H5 ");
}

TEST_F(MouseMenu, ClicksBesideTheChoicesTakeNothing) {
  // Right of the rectangle, on a row of it without a choice, below it, and one made before the
  // menu began: Enter then takes the first choice.
  rig->machine->mouse().MoveTo(5, 5);
  rig->machine->mouse().Press(0);
  rig->machine->mouse().Release(0);
  rig->host.MouseClick(30, 7);
  rig->host.Pause(10);
  rig->host.MouseClick(6, 20);
  rig->host.Pause(10);
  rig->host.MouseClick(6, 25);
  rig->host.Pause(10);
  rig->host.MouseClick(6, 7, 1);  // the right button
  rig->host.Pause(10);
  Keys({"Enter"});
  PaintAndRun(false);
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
}

TEST_F(MouseMenu, AClickOnABarItemTakesIt) {
  rig->host.MouseClick(13, 2);  // "Quit"
  PaintAndRun(true);
  EXPECT_EQ(menu::Unit().MenuChoice, 3);
  EXPECT_EQ(menu::Unit().MenuKey, 0x0D);
  EXPECT_EQ(menu::Unit().MenuText, "QUIT");
  // Between the words: nothing.
  menu::Unit().MenuStart = 1;
  rig->host.MouseClick(6, 2);
  rig->host.Pause(10);
  Keys({"Enter"});
  RunBar();
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
}

TEST_F(MenuTest, WithoutAMouseTheMenusHaveNone) { EXPECT_FALSE(menu::Unit().MenuMouse); }

}  // namespace
