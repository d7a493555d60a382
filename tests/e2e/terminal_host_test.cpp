// The terminal host end to end: the probe program on a pseudo-terminal under libvterm.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/codepage437.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;
using e2e::CursorStyles;

Launch Probe(const std::string& mode, std::vector<std::string> options = {}, std::string term = "xterm-256color") {
  Launch launch;
  launch.args = {LANTERN_PROBE, mode};
  for (std::string& option : options) launch.args.push_back(std::move(option));
  launch.term = std::move(term);
  launch.wholeUpdates = mode != "busy";  // it never waits once it has drawn
  return launch;
}

std::string Utf8(uint8_t ch) { return pc::EncodeUtf8(pc::Cp437ToUnicode(ch)); }

std::string Hex2(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", value);
  return buffer;
}
std::string Ext(int scan) { return "00 " + Hex2(scan); }
std::string Chr(int ch) { return Hex2(ch); }

// --- keys ---

struct KeyCase {
  std::string name;
  std::string bytes;
  std::string code;  // as the probe shows it: "00 48" or "61"; empty: no key at all
};

const std::string kEsc = "\x1b";

// Function keys in xterm's forms: F1-F4 in SS3, the rest in the VT220 numbering; a modifier
// parameter m (2 Shift, 3 Alt, 5 Ctrl) goes into the CSI form.
std::string XtermF(int f, int m) {
  static const char* const kNumbers[] = {"15", "17", "18", "19", "20", "21"};
  const std::string mod = m == 1 ? "" : ";" + std::to_string(m);
  if (f <= 4) {
    const char final = static_cast<char>('P' + f - 1);
    return m == 1 ? kEsc + "O" + final : kEsc + "[1" + mod + final;
  }
  return kEsc + "[" + kNumbers[f - 5] + mod + "~";
}

std::vector<KeyCase> CommonCases() {
  std::vector<KeyCase> cases = {
      {"Up SS3", kEsc + "OA", Ext(0x48)},      {"Up CSI", kEsc + "[A", Ext(0x48)},
      {"Down SS3", kEsc + "OB", Ext(0x50)},    {"Down CSI", kEsc + "[B", Ext(0x50)},
      {"Right SS3", kEsc + "OC", Ext(0x4D)},   {"Right CSI", kEsc + "[C", Ext(0x4D)},
      {"Left SS3", kEsc + "OD", Ext(0x4B)},    {"Left CSI", kEsc + "[D", Ext(0x4B)},
      {"Home SS3", kEsc + "OH", Ext(0x47)},    {"Home CSI", kEsc + "[H", Ext(0x47)},
      {"Home VT220", kEsc + "[1~", Ext(0x47)}, {"Home rxvt", kEsc + "[7~", Ext(0x47)},
      {"End SS3", kEsc + "OF", Ext(0x4F)},     {"End CSI", kEsc + "[F", Ext(0x4F)},
      {"End VT220", kEsc + "[4~", Ext(0x4F)},  {"End rxvt", kEsc + "[8~", Ext(0x4F)},
      {"PgUp", kEsc + "[5~", Ext(0x49)},       {"PgDn", kEsc + "[6~", Ext(0x51)},
      {"Ins", kEsc + "[2~", Ext(0x52)},        {"Del", kEsc + "[3~", Ext(0x53)},
      {"Shift-Tab", kEsc + "[Z", Ext(0x0F)},   {"Ctrl-Left", kEsc + "[1;5D", Ext(0x73)},
      {"Ctrl-Right", kEsc + "[1;5C", Ext(0x74)}, {"Ctrl-End", kEsc + "[1;5F", Ext(0x75)},
      {"Ctrl-Home", kEsc + "[1;5H", Ext(0x77)}, {"Ctrl-Left rxvt", kEsc + "Od", Ext(0x73)},
      {"Enter", "\r", Chr(0x0D)},              {"keypad Enter", kEsc + "OM", Chr(0x0D)},
      {"Backspace DEL", "\x7f", Chr(0x08)},    {"Backspace BS", "\x08", Chr(0x08)},
      {"Tab", "\t", Chr(0x09)},                {"Esc", kEsc, Chr(0x1B)},
      {"Alt-x", kEsc + "x", Ext(0x2D)},        {"letter", "a", Chr(0x61)},
      {"Alt-F1 as Esc F1", kEsc + kEsc + "OP", Ext(0x68)}, {"Alt-Up as Esc Up", kEsc + kEsc + "[A", Ext(0x98)},
      {"Esc Esc", kEsc + kEsc, Chr(0x1B)},     {"and the second", "", Chr(0x1B)},
      {"e acute", "\xc3\xa9", Chr(0x82)},      {"u umlaut", "\xc3\xbc", Chr(0x81)},
      {"pound", "\xc2\xa3", Chr(0x9C)},        {"unknown sequence", kEsc + "[99~", ""},
      {"after it", "z", Chr(0x7A)},
  };
  for (int f = 1; f <= 10; ++f) {
    const std::string n = std::to_string(f);
    cases.push_back({"F" + n, XtermF(f, 1), Ext(0x3B + f - 1)});
    cases.push_back({"Shift-F" + n, XtermF(f, 2), Ext(0x54 + f - 1)});
    cases.push_back({"Ctrl-F" + n, XtermF(f, 5), Ext(0x5E + f - 1)});
    cases.push_back({"Alt-F" + n, XtermF(f, 3), Ext(0x68 + f - 1)});
  }
  for (int f = 1; f <= 4; ++f) {
    cases.push_back({"F" + std::to_string(f) + " VT220", kEsc + "[" + std::to_string(10 + f) + "~", Ext(0x3B + f - 1)});
  }
  // Raw mode: Ctrl-C, Ctrl-Q, Ctrl-S, Ctrl-V, Ctrl-Z and the rest reach the program as keys.
  for (int c = 1; c <= 26; ++c) {
    cases.push_back({std::string("Ctrl-") + static_cast<char>('A' + c - 1), std::string(1, static_cast<char>(c)), Chr(c)});
  }
  return cases;
}

// Sends every case and reads the probe's echo of each, resynchronising after a miss so one
// fault does not shift every later case.
void CheckKeys(PtyTerminal& t, const std::vector<KeyCase>& cases) {
  ASSERT_TRUE(t.WaitForText("keys:")) << t.ScreenText();
  // The probe shows the latest key on row 2 and keeps the last 20 on rows 3-22; row 2 and its
  // history row agree once the whole update has arrived.
  auto parse = [](const std::string& row) -> std::pair<int, std::string> {
    if (row.empty() || row[0] != '#') return {0, ""};
    const std::size_t space = row.find(' ');
    std::string code = row.substr(space + 1);
    code.erase(code.find_last_not_of(' ') + 1);
    return {std::stoi(row.substr(1, space - 1)), code};
  };
  auto historyRow = [](int n) { return 2 + (n - 1) % 20; };
  auto latest = [&]() {
    const auto [n, code] = parse(t.RowText(1));
    return n > 0 && t.RowText(historyRow(n)) == t.RowText(1) ? n : 0;
  };
  int count = 0;
  int misses = 0;
  std::string pendingSilent;  // a case that must give no key: the next key shows it
  for (const KeyCase& c : cases) {
    t.Send(c.bytes);
    if (c.code.empty()) {
      pendingSilent = c.name;
      continue;
    }
    ++count;
    const bool arrived = t.WaitFor([&] { return latest() >= count; });
    const auto [n, code] = parse(t.RowText(historyRow(count)));
    EXPECT_TRUE(arrived && n == count) << c.name << (pendingSilent.empty() ? "" : " (after " + pendingSilent + ")")
                                       << ": key #" << count << " expected, the probe shows #" << latest();
    EXPECT_EQ(code, c.code) << c.name;
    if (!arrived && ++misses == 5) FAIL() << "five keys did not arrive; the rest are skipped";
    if (!arrived || n != count) count = latest();
    pendingSilent.clear();
  }
  // Nothing more than the cases gave.
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_EQ(latest(), count);
}

TEST(TerminalKeys, XtermSendsEveryKeyOfTheTables) {
  PtyTerminal t(Probe("keys"));
  std::vector<KeyCase> cases = CommonCases();
  cases.push_back({"F11", kEsc + "[23~", Ext(0x85)});
  cases.push_back({"Ctrl-PgDn", kEsc + "[6;5~", Ext(0x76)});
  CheckKeys(t, cases);
}

TEST(TerminalKeys, TmuxFormsArriveAsPcCodes) {
  PtyTerminal t(Probe("keys", {}, "tmux-256color"));
  CheckKeys(t, CommonCases());
}

TEST(TerminalKeys, LinuxConsoleFormsArriveAsPcCodes) {
  PtyTerminal t(Probe("keys", {}, "linux"));
  std::vector<KeyCase> cases = {
      {"F1", kEsc + "[[A", Ext(0x3B)},        {"F5", kEsc + "[[E", Ext(0x3F)},
      {"F6", kEsc + "[17~", Ext(0x40)},       {"F10", kEsc + "[21~", Ext(0x44)},
      {"Shift-F1", kEsc + "[23~", Ext(0x54)}, {"Shift-F3", kEsc + "[25~", Ext(0x56)},
      {"Shift-F10", kEsc + "[34~", Ext(0x5D)}, {"Home", kEsc + "[1~", Ext(0x47)},
      {"End", kEsc + "[4~", Ext(0x4F)},       {"Up", kEsc + "[A", Ext(0x48)},
      {"Shift-Tab", kEsc + "\t", Ext(0x0F)},  {"Backspace", "\x7f", Chr(0x08)},
      {"Del", kEsc + "[3~", Ext(0x53)},       {"Esc", kEsc, Chr(0x1B)},
      {"Ctrl-Right", kEsc + "[1;5C", Ext(0x74)},
  };
  CheckKeys(t, cases);
}

TEST(TerminalKeys, LoneEscAnswersWithinTheEscDelay) {
  PtyTerminal t(Probe("keys"));
  ASSERT_TRUE(t.WaitForText("keys:"));
  // 25 ms of Esc delay; ncurses' own default is a whole second. The quickest of five answers
  // counts: a loaded machine may hold up any one of them, never all five by that much.
  long quickest = 0;
  for (int n = 1; n <= 5; ++n) {
    const auto start = std::chrono::steady_clock::now();
    t.Send(kEsc);
    ASSERT_TRUE(t.WaitForText("#" + std::to_string(n) + " 1B"));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    quickest = n == 1 ? ms.count() : std::min<long>(quickest, ms.count());
  }
  EXPECT_LT(quickest, 300);
}

TEST(TerminalKeys, EndKeyEndsTheProbeNormally) {
  PtyTerminal t(Probe("keys:0044"));
  ASSERT_TRUE(t.WaitForText("keys:"));
  t.Send(XtermF(10, 1));
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// --- characters and colours ---

TEST(TerminalScreen, EveryCharacterShowsItsGlyph) {
  PtyTerminal t(Probe("chars"));
  ASSERT_TRUE(t.WaitForText("blink on")) << t.ScreenText();
  for (int ch = 0; ch < 256; ++ch) {
    EXPECT_EQ(t.CellAt(ch / 16, ch % 16).text, Utf8(static_cast<uint8_t>(ch))) << "character " << Hex2(ch);
  }
}

// A blank in light grey on black must say its black, not leave it to the terminal's own
// colours (its foreground does not show, so any will do).
void ExpectExplicitBlackBlank(const PtyTerminal& t) {
  const e2e::Cell blank = t.CellAt(21, 60);
  EXPECT_EQ(blank.text, " ");
  EXPECT_EQ(blank.bg, 0);
}

TEST(TerminalScreen, SixteenColoursBlinkAndBrightBackgrounds) {
  PtyTerminal t(Probe("chars"));
  ASSERT_TRUE(t.WaitForText("blink on"));
  ExpectExplicitBlackBlank(t);
  for (int a = 0; a < 256; ++a) {
    const e2e::Cell cell = t.CellAt(a / 16, 20 + a % 16);
    EXPECT_EQ(cell.text, "X");
    EXPECT_EQ(cell.fg, a & 15) << "attribute " << Hex2(a);
    EXPECT_EQ(cell.bg, (a >> 4) & 7) << "attribute " << Hex2(a);
    EXPECT_EQ(cell.blink, (a & 0x80) != 0) << "attribute " << Hex2(a);
    EXPECT_FALSE(cell.bold) << "attribute " << Hex2(a);
  }
  t.Send("b");
  ASSERT_TRUE(t.WaitForText("blink off"));
  for (int a = 0; a < 256; ++a) {
    const e2e::Cell cell = t.CellAt(a / 16, 20 + a % 16);
    EXPECT_EQ(cell.fg, a & 15) << "attribute " << Hex2(a);
    EXPECT_EQ(cell.bg, a >> 4) << "attribute " << Hex2(a);
    EXPECT_FALSE(cell.blink) << "attribute " << Hex2(a);
  }
}

TEST(TerminalScreen, EightColourTerminalShowsBrightAsBold) {
  PtyTerminal t(Probe("chars", {}, "xterm"));
  ASSERT_TRUE(t.WaitForText("blink on"));
  ExpectExplicitBlackBlank(t);
  for (int a = 0; a < 256; ++a) {
    const e2e::Cell cell = t.CellAt(a / 16, 20 + a % 16);
    EXPECT_EQ(cell.fg, a & 7) << "attribute " << Hex2(a);
    EXPECT_EQ(cell.bold, (a & 8) != 0) << "attribute " << Hex2(a);
    EXPECT_EQ(cell.bg, (a >> 4) & 7) << "attribute " << Hex2(a);
  }
}

TEST(TerminalScreen, MonochromeFollowsTheMonochromeAttributeRules) {
  PtyTerminal t(Probe("chars", {"--mono"}));
  ASSERT_TRUE(t.WaitForText("blink on"));
  struct Case {
    int attr;
    bool visible, underline, bold, reverse, blink;
  };
  const Case cases[] = {
      {0x07, true, false, false, false, false}, {0x0F, true, false, true, false, false},
      {0x01, true, true, false, false, false},  {0x09, true, true, true, false, false},
      {0x70, true, false, false, true, false},  {0x00, false, false, false, false, false},
      {0x08, false, false, false, false, false}, {0x87, true, false, false, false, true},
      {0x1E, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    const e2e::Cell cell = t.CellAt(c.attr / 16, 20 + c.attr % 16);
    EXPECT_EQ(cell.text, c.visible ? "X" : " ") << "attribute " << Hex2(c.attr);
    if (!c.visible) continue;
    EXPECT_EQ(cell.underline, c.underline) << "attribute " << Hex2(c.attr);
    EXPECT_EQ(cell.bold, c.bold) << "attribute " << Hex2(c.attr);
    EXPECT_EQ(cell.reverse, c.reverse) << "attribute " << Hex2(c.attr);
    EXPECT_EQ(cell.blink, c.blink) << "attribute " << Hex2(c.attr);
    EXPECT_EQ(cell.reverse ? cell.bg : cell.fg, -1) << "no colours on a monochrome display";
  }
}

TEST(TerminalScreen, LocaleWithoutUtf8UsesLineDrawingAndAsciiStandIns) {
  Launch launch = Probe("chars");
  launch.env["LC_ALL"] = "C";
  PtyTerminal t(launch);
  ASSERT_TRUE(t.WaitForText("blink on"));
  auto glyph = [&t](int ch) { return t.CellAt(ch / 16, ch % 16).text; };
  EXPECT_EQ(glyph(0xC4), "\u2500");  // the terminal's own line drawing
  EXPECT_EQ(glyph(0xCD), "\u2500");  // double lines as single ones
  EXPECT_EQ(glyph(0xDA), "\u250C");
  EXPECT_EQ(glyph(0xB3), "\u2502");
  EXPECT_EQ(glyph(0xB1), "\u2592");
  EXPECT_EQ(glyph(0x82), "e");
  EXPECT_EQ(glyph('A'), "A");
}

// --- adapter choice, bell, cursor, updates ---

TEST(TerminalStart, AdapterFollowsNoColorTheTerminalAndTheOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::optional<std::string> noColor;
    std::string term;
    const char* mode;
  };
  const Case cases[] = {
      {"colour terminal", {}, std::nullopt, "xterm-256color", "mode 3"},
      {"NO_COLOR set", {}, "1", "xterm-256color", "mode 7"},
      {"NO_COLOR empty", {}, "", "xterm-256color", "mode 3"},
      {"--mono", {"--mono"}, std::nullopt, "xterm-256color", "mode 7"},
      {"--color over NO_COLOR", {"--color"}, "1", "xterm-256color", "mode 3"},
      {"terminal without colours", {}, std::nullopt, "vt100", "mode 7"},
  };
  for (const Case& c : cases) {
    Launch launch = Probe("wait", c.options, c.term);
    launch.env["NO_COLOR"] = c.noColor;
    PtyTerminal t(launch);
    EXPECT_TRUE(t.WaitForText(c.mode)) << c.name << "\n" << t.ScreenText();
  }
}

TEST(TerminalStart, BellRingsUnlessMuted) {
  {
    PtyTerminal t(Probe("bell"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    EXPECT_TRUE(t.WaitFor([&] { return t.Bells() == 1; }));
  }
  {
    PtyTerminal t(Probe("bell", {"--mute"}));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    t.Pump(200);
    EXPECT_EQ(t.Bells(), 0);
  }
}

TEST(TerminalScreen, CursorFollowsTheBiosCursorAndItsShape) {
  PtyTerminal t(Probe("wait"));
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Send("g");
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorRow() == 4 && t.CursorCol() == 9; })) << t.CursorRow() << "," << t.CursorCol();
  EXPECT_TRUE(t.CursorVisible());
  t.Send("i");
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  t.Send("o");
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  EXPECT_TRUE(t.CursorVisible());
  t.Send("h");
  EXPECT_TRUE(t.WaitFor([&] { return !t.CursorVisible(); }));
}

TEST(TerminalScreen, UpdatesAreDiffedAndIdleWaitsSendNothing) {
  PtyTerminal t(Probe("wait"));
  ASSERT_TRUE(t.WaitForText("mode 3"));
  EXPECT_EQ(t.CellAt(12, 40).bg, 1) << "a blank cell carries its background";
  const std::size_t settled = t.BytesReceived();
  t.Pump(300);  // the probe polls for keys all the while
  EXPECT_EQ(t.BytesReceived(), settled);
  t.Send("n");
  ASSERT_TRUE(t.WaitFor([&] { return t.CellAt(2, 1).text == "1"; }));
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_LT(t.BytesReceived() - settled, 48u) << "one changed cell: " << testing::PrintToString(t.Received().substr(settled));
  EXPECT_EQ(t.CellAt(2, 1).fg, 14);
  EXPECT_EQ(t.CellAt(2, 1).bg, 1);
}

// Synchronized output: an xterm-like terminal is asked once whether it has mode 2026, after
// the first frame; where it answers that it has, each frame comes between the mode's begin and
// end marks, and elsewhere (no answer, or not recognised) nothing more is sent. The answer is
// no key. The Linux console and a terminal the entry does not call xterm-like are not asked.
TEST(TerminalScreen, SynchronizedOutputWhereTheTerminalSaysItHasIt) {
  const std::string question = "\x1b[?2026$p", begin = "\x1b[?2026h", end = "\x1b[?2026l";
  auto count = [](const std::string& bytes, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  };
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "answered" : "not answered (the emulator does not know the mode)");
    PtyTerminal t(Probe("keys"));
    ASSERT_TRUE(t.WaitForText("keys: every key read is shown below"));
    ASSERT_TRUE(t.WaitFor([&] { return t.Received().find(question) != std::string::npos; }));
    const std::size_t asked = t.Received().find(question);
    EXPECT_NE(t.Received().rfind("keys: every key", asked), std::string::npos) << "asked after the first frame";
    if (answered) t.Send("\x1b[?2026;2$y");
    t.Send("a");
    ASSERT_TRUE(t.WaitForText("#1 61"));
    const std::size_t start = t.BytesReceived();
    t.Send("b");
    ASSERT_TRUE(t.WaitForText("#2 62")) << "the answer typed nothing";
    ASSERT_TRUE(t.WaitInputTaken());
    const std::string frame = t.Received().substr(start);
    EXPECT_EQ(count(t.Received(), question), 1u);
    if (answered) {
      EXPECT_EQ(frame.rfind(begin, 0), 0u) << testing::PrintToString(frame);
      EXPECT_EQ(frame.size() - frame.rfind(end), end.size()) << testing::PrintToString(frame);
      EXPECT_EQ(count(frame, begin), 1u);
    } else {
      EXPECT_EQ(count(t.Received(), begin) + count(t.Received(), end), 0u);
    }
    t.Send("\x1c");
    EXPECT_TRUE(t.WaitExit().has_value());
  }
  for (const char* term : {"linux", "screen-256color", "vt220"}) {
    SCOPED_TRACE(term);
    PtyTerminal t(Probe("keys", {}, term));
    ASSERT_TRUE(t.WaitForText("keys: every key read is shown below"));
    t.Send("a");
    ASSERT_TRUE(t.WaitForText("#1 61"));
    ASSERT_TRUE(t.WaitInputTaken());
    EXPECT_EQ(t.Received().find("2026"), std::string::npos);
    t.Send("\x1c");
    EXPECT_TRUE(t.WaitExit().has_value());
  }
}

// The cursor goes back to the terminal's own default style (0), not to a steady block, and
// only when the program changed it.
TEST(TerminalRestore, CursorStyleGoesBackToTheTerminalsDefault) {
  {
    PtyTerminal t(Probe("wait"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    t.Send("i");
    ASSERT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
    t.Send("q");
    ASSERT_TRUE(t.WaitExit());
    const std::vector<std::string> styles = CursorStyles(t.Received());
    ASSERT_FALSE(styles.empty());
    EXPECT_EQ(styles.back(), "0") << testing::PrintToString(styles);
    EXPECT_EQ(std::count(styles.begin(), styles.end(), "2"), 0) << "never a steady block";
  }
  {
    PtyTerminal t(Probe("chars"));  // hides the cursor before its first frame
    ASSERT_TRUE(t.WaitForText("blink on"));
    t.Send("q");
    ASSERT_TRUE(t.WaitExit());
    EXPECT_TRUE(CursorStyles(t.Received()).empty()) << testing::PrintToString(CursorStyles(t.Received()));
    EXPECT_TRUE(t.CursorVisible());
  }
}

// --- resizing ---

TEST(TerminalScreen, ResizeCentresTheScreenOrShowsTheNotice) {
  PtyTerminal t(Probe("wait"));
  ASSERT_TRUE(t.WaitForText("mode 3"));
  EXPECT_EQ(t.CellAt(0, 0).text, "A");
  t.Resize(30, 100);
  const std::pair<int, int> border[] = {{0, 0}, {29, 99}, {10, 9}, {10, 90}, {1, 50}, {27, 50}};
  auto centred = [&] {
    bool ok = t.CellAt(2, 10).text == "A" && t.CellAt(2, 89).text == "B" && t.CellAt(26, 10).text == "C" &&
              t.CellAt(26, 89).text == "D";
    for (auto [row, col] : border) ok = ok && t.CellAt(row, col).bg == 1;
    return ok;
  };
  EXPECT_TRUE(t.WaitFor(centred)) << t.ScreenText();
  for (auto [row, col] : border) EXPECT_EQ(t.CellAt(row, col).bg, 1) << "border at " << row << "," << col;
  t.Resize(20, 60);
  ASSERT_TRUE(t.WaitForText("80 x 24 needed, 60 x 20 found")) << t.ScreenText();
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitFor([&] { return t.CellAt(0, 0).text == "A" && t.CellAt(24, 79).text == "D"; })) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find("mode 3"), std::string::npos);
}

// The most memory the process has held (VmHWM), in kB; 0 when it cannot be read.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Whatever size the terminal reports, up to 65535 x 65535, started in it or resized to it, the
// host keeps a bounded picture of it: a terminal past 1024 x 512 is laid out as that size, the
// screen centred in its top left part (row 244, column 473 for 25 rows).
TEST(TerminalScreen, AHugeTerminalCostsLittleMemory) {
  const std::regex centred("\x1b\\[244;473H(\x1b\\[[0-9;]*m)*A");
  constexpr long kMostExtraKb = 64 * 1024;  // ten thousand squared took 2.3 GB
  PtyTerminal normal(Probe("wait"));
  ASSERT_TRUE(normal.WaitForText("mode 3"));
  const long baseline = PeakKb(normal.pid());
  ASSERT_GT(baseline, 0);
  {
    Launch launch = Probe("wait");
    launch.ttyRows = 65535;
    launch.ttyCols = 65535;
    PtyTerminal t(launch);
    ASSERT_TRUE(t.WaitFor([&] { return std::regex_search(t.Received(), centred); })) << t.WaitExit(100).value_or(-1);
    EXPECT_LT(PeakKb(t.pid()) - baseline, kMostExtraKb);
  }
  PtyTerminal& t = normal;
  const struct {
    int rows, cols;
  } sizes[] = {{65535, 65535}, {10000, 10000}, {512, 1024}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
    const std::size_t from = t.Received().size();
    t.ResizeTtyOnly(size.rows, size.cols);
    ASSERT_TRUE(t.WaitFor([&] { return std::regex_search(t.Received().substr(from), centred); }))
        << t.WaitExit(100).value_or(-1);
  }
  t.ResizeTtyOnly(65535, 60);
  EXPECT_TRUE(t.WaitForText("Terminal too small: 80 x 24 needed, 60 x 512 found.")) << t.ScreenText();
  EXPECT_LT(PeakKb(t.pid()) - baseline, kMostExtraKb);
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitFor([&] { return t.CellAt(0, 0).text == "A" && t.CellAt(24, 79).text == "D"; })) << t.ScreenText();
  t.Send("q");
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// One row short, the screen's top row gives way, unless a message holds it: then the first row
// below the message does. The last row always shows; the cursor keeps its cell or hides.
TEST(TerminalScreen, OneRowShortTheTopRowGivesWayUnlessAMessageHoldsIt) {
  Launch launch = Probe("wait");
  launch.rows = 24;
  PtyTerminal t(launch);
  auto framed = [&](int left) {
    return t.RowText(0).substr(static_cast<std::size_t>(left), 7) == " mode 3" && t.CellAt(23, left).text == "C" &&
           t.CellAt(23, left + 79).text == "D";
  };
  ASSERT_TRUE(t.WaitFor([&] { return framed(0); })) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find('A'), std::string::npos) << "row 1 gives way";
  t.Send("g");  // the cursor to row 5, column 10
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorVisible() && t.CursorRow() == 3 && t.CursorCol() == 9; }))
      << t.CursorRow() << "," << t.CursorCol();

  t.Send("m");
  const std::string errorLine = "Error # 254 ERROR: No menu choices found. Press any key...";
  ASSERT_TRUE(t.WaitFor([&] { return t.RowText(0).rfind(errorLine, 0) == 0; })) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("mode 3"), std::string::npos) << "row 2 gives way";
  EXPECT_EQ(t.CellAt(23, 0).text, "C");
  EXPECT_FALSE(t.CursorVisible()) << "the cursor is on row 2, which is not shown";
  t.Send(" ");  // the key the line waits for; the line stays until row 1 is painted over
  t.Send("n");
  ASSERT_TRUE(t.WaitFor([&] { return t.CellAt(1, 1).text == "1"; })) << t.ScreenText();
  EXPECT_EQ(t.RowText(0).rfind(errorLine, 0), 0u);
  t.Send("p");
  ASSERT_TRUE(t.WaitFor([&] { return framed(0); })) << t.ScreenText();

  // Wider: centred across; one more row short: the notice.
  t.Resize(24, 100);
  EXPECT_TRUE(t.WaitFor([&] { return framed(10) && t.CellAt(10, 5).bg == 1; })) << t.ScreenText();
  t.Resize(23, 80);
  EXPECT_TRUE(t.WaitForText("80 x 24 needed, 80 x 23 found")) << t.ScreenText();
  t.Resize(24, 80);
  ASSERT_TRUE(t.WaitFor([&] { return framed(0); })) << t.ScreenText();

  // A fatal report that scrolls up to row 1 keeps it; the row below its first three goes.
  t.Send("R");
  ASSERT_TRUE(t.WaitForText("Press any key to continue.")) << t.ScreenText();
  EXPECT_EQ(t.RowText(0).rfind("Program halted.", 0), 0u) << t.ScreenText();
  EXPECT_EQ(t.RowText(1).rfind("Error # 1004 (Disk full)", 0), 0u);
  EXPECT_EQ(t.RowText(2).rfind("[Probe]", 0), 0u);
  EXPECT_EQ(t.RowText(21).rfind("last line", 0), 0u);
  EXPECT_EQ(t.RowText(22).rfind("Press any key to continue.", 0), 0u);
  // The report drops the keys typed before its wait, and the prompt shows as that begins: a key
  // that comes in between goes too, so the key is sent again until the program ends.
  std::optional<int> status;
  for (int tries = 0; tries < 25 && !status; ++tries) {
    t.Send(" ");
    status = t.WaitExit(200);
  }
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1004 % 256);
}

// --- every way out gives the terminal back ---

void ExpectRestored(PtyTerminal& t) {
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode())) << "the tty is back in its cooked mode";
}

TEST(TerminalRestore, NormalEndErrorEndAndExit) {
  {
    PtyTerminal t(Probe("wait"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    EXPECT_TRUE(t.AltScreen());
    EXPECT_FALSE(e2e::SameMode(t.Mode(), t.InitialMode())) << "raw mode while running";
    t.Send("e");
    ASSERT_TRUE(t.WaitInputTaken());
    EXPECT_EQ(t.ScreenText().find("a line on stderr"), std::string::npos) << "held back while running";
    t.Send("q");
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    ExpectRestored(t);
    EXPECT_NE(t.ScreenText().find("probe: a line on stderr"), std::string::npos) << t.ScreenText();
  }
  {
    PtyTerminal t(Probe("wait"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    t.Send("x");
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);
    ExpectRestored(t);
    EXPECT_NE(t.ScreenText().find("probe: an error report"), std::string::npos) << t.ScreenText();
  }
  {
    PtyTerminal t(Probe("wait"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    t.Send("z");  // exit() from inside the program
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 4);
    ExpectRestored(t);
  }
}

TEST(TerminalRestore, TerminatingSignalsRunTheExitChain) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyTerminal t(Probe("wait"));
    ASSERT_TRUE(t.WaitForText("mode 3"));
    t.Signal(sig);
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << *status;
    ExpectRestored(t);
    EXPECT_NE(t.ScreenText().find("probe: exit chain ran"), std::string::npos) << t.ScreenText();
  }
}

TEST(TerminalRestore, CrashRestoresAndDiesOfTheSignal) {
  PtyTerminal t(Probe("crash"));
  ASSERT_TRUE(t.WaitForText("crashing"));
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  ExpectRestored(t);
}

TEST(TerminalRestore, ProgramThatNeverWaitsStillEnds) {
  {
    // It never notices the signal: the deadline (a second) ends it.
    PtyTerminal t(Probe("busy"));
    ASSERT_TRUE(t.WaitForText("busy"));
    ASSERT_TRUE(e2e::WaitComputed(t, 0.05));
    const auto start = std::chrono::steady_clock::now();
    t.Signal(SIGTERM);
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ExpectRestored(t);
  }
  {
    // A second signal ends it at once, not the first one's deadline: the status is the
    // second's. (SIGINT is taken first even when both are pending.)
    PtyTerminal t(Probe("busy"));
    ASSERT_TRUE(t.WaitForText("busy"));
    ASSERT_TRUE(e2e::WaitComputed(t, 0.05));
    t.Signal(SIGINT);
    t.Signal(SIGTERM);
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;
    ExpectRestored(t);
  }
}

// Whether the program sleeps in a write (its terminal takes no more), as /proc tells.
bool BlockedWriting(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream syscall(proc + "/syscall");
  long number = -1;
  if (!(syscall >> number) || number != SYS_write) return false;
  std::ifstream statFile(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'S';
}

// Whether a signal waits to be delivered to the process.
bool Pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long mask = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) mask |= std::stoull(line.substr(7), nullptr, 16);
  }
  return (mask >> (sig - 1) & 1) != 0;
}

// A terminal that stops reading holds the program in a write. A terminating signal, or two,
// still ends it on time and with the signal's status: giving the terminal back does not wait
// for bytes the terminal will not take, and the tty mode is set back all the same.
TEST(TerminalRestore, EndsOnTimeWhenTheTerminalStopsReading) {
  for (int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " x SIGTERM");
    PtyTerminal t(Probe("flood"));
    ASSERT_TRUE(t.WaitForText("flood"));
    // From here on nothing is read.
    const auto stopped = std::chrono::steady_clock::now();
    while (!BlockedWriting(t.pid())) {
      ASSERT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30)) << "never held in a write";
      usleep(5000);
    }
    const auto start = std::chrono::steady_clock::now();
    t.Signal(SIGTERM);
    if (signals == 2) {
      // The second once the first is taken: two at once would be one.
      while (Pending(t.pid(), SIGTERM)) usleep(1000);
      t.Signal(SIGTERM);
    }
    const auto status = t.WaitExitUnread(15000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(status) << "still running " << took.count() << " ms after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;
    // One: the deadline (1 s) and the restore's wait (0.5 s), with room for a loaded machine.
    // Two: the second ends it at once, with only the restore's wait.
    EXPECT_LT(took, signals == 1 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(1400));
    EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode())) << "the tty is back in its cooked mode";
    RecordProperty(signals == 1 ? "ms_one_signal" : "ms_two_signals", std::to_string(took.count()));
  }
}

// --- the command line and what the host needs ---

TEST(TerminalCommandLine, HelpVersionAndBadArguments) {
  const e2e::Captured help = e2e::RunCaptured({LANTERN_PROBE, "wait", "--help"});
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  EXPECT_EQ(help.out.rfind("Usage: lantern_probe", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--mute"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const e2e::Captured version = e2e::RunCaptured({LANTERN_PROBE, "wait", "--version"});
  EXPECT_TRUE(WIFEXITED(version.status) && WEXITSTATUS(version.status) == 0);
  EXPECT_EQ(version.out, "lantern_probe 1.0\n");

  const e2e::Captured bad = e2e::RunCaptured({LANTERN_PROBE, "wait", "--bogus"});
  EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 2);
  EXPECT_NE(bad.err.find("'--bogus'"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << "one line";
  EXPECT_EQ(bad.out, "");

  const e2e::Captured noTty = e2e::RunCaptured({LANTERN_PROBE, "wait"});
  EXPECT_TRUE(WIFEXITED(noTty.status) && WEXITSTATUS(noTty.status) == 2);
  EXPECT_NE(noTty.err.find("must be a terminal"), std::string::npos) << noTty.err;
  EXPECT_EQ(noTty.err.find('\n'), noTty.err.size() - 1) << "one line";
}

TEST(TerminalCommandLine, UnknownOrMissingTermIsNamedNotACrash) {
  {
    PtyTerminal t(Probe("wait", {}, "no-such-terminal"));
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(t.ScreenText().find("'no-such-terminal'"), std::string::npos) << t.ScreenText();
    EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
  }
  {
    Launch launch = Probe("wait");
    launch.env["TERM"] = std::nullopt;
    PtyTerminal t(launch);
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(t.ScreenText().find("TERM is not set"), std::string::npos) << t.ScreenText();
  }
}

}  // namespace
