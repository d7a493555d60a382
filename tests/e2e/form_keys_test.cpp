// The field editor on a terminal: a small form program on a pseudo-terminal under libvterm,
// sent the bytes that xterm and tmux send for each key.
#include <sys/wait.h>
#include <vterm.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;

const std::string kEsc = "\x1b";

Launch FormProbe(const std::string& mode, const std::string& term) {
  Launch launch;
  launch.args = {LANTERN_FORM_PROBE, mode};
  launch.term = term;
  return launch;
}

// Function key f with xterm's modifier parameter m (1 none, 2 Shift, 3 Alt, 5 Ctrl).
std::string FKey(int f, int m) {
  static const char* const kNumbers[] = {"15", "17", "18", "19", "20", "21"};
  const std::string mod = m == 1 ? "" : ";" + std::to_string(m);
  if (f <= 4) {
    const char final = static_cast<char>('P' + f - 1);
    return m == 1 ? kEsc + "O" + final : kEsc + "[1" + mod + final;
  }
  return kEsc + "[" + kNumbers[f - 5] + mod + "~";
}

std::string Hex2(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", value);
  return buffer;
}

// The two ways the cursor keys come: SS3 (xterm in keypad mode) or CSI and VT220 (tmux).
struct Forms {
  std::string term, up, down, right, left, home, end;
};
const Forms kXterm = {"xterm-256color", kEsc + "OA", kEsc + "OB", kEsc + "OC", kEsc + "OD", kEsc + "OH", kEsc + "OF"};
const Forms kTmux = {"tmux-256color", kEsc + "[A", kEsc + "[B", kEsc + "[C", kEsc + "[D", kEsc + "[1~", kEsc + "[4~"};

// --- every key as the code the editor reads ---

struct CodeCase {
  std::string name;
  std::string bytes;
  std::string shown;  // "16", or "3B proc" for a function key
};

std::vector<CodeCase> CodeCases(const Forms& f) {
  std::vector<CodeCase> cases = {
      {"Ins", kEsc + "[2~", "16"},          {"Del", kEsc + "[3~", "07"},
      {"Home", f.home, "0B"},               {"End", f.end, "F0"},
      {"PgUp", kEsc + "[5~", "F2"},         {"PgDn", kEsc + "[6~", "F1"},
      {"Backspace DEL", "\x7f", "08"},      {"Backspace BS", "\x08", "08"},
      {"Tab, ending as 18", "\t", "09"},    {"Shift-Tab", kEsc + "[Z", "05"},
      {"Up", f.up, "05"},                   {"Down", f.down, "18"},
      {"Left", f.left, "13"},               {"Right", f.right, "04"},
      {"Ctrl-End", kEsc + "[1;5F", "17"},   {"Ctrl-Home", kEsc + "[1;5H", "0C"},
      {"Ctrl-Left", kEsc + "[1;5D", "1A"},  {"Ctrl-Right", kEsc + "[1;5C", "02"},
      {"Enter", "\r", "0D"},                {"Esc", kEsc, "1B"},
  };
  for (int c = 1; c <= 26; ++c) {
    if (c == 0x0F) continue;  // Ctrl-O is no key of the editor's: it would be typed
    cases.push_back({std::string("Ctrl-") + static_cast<char>('A' + c - 1), std::string(1, static_cast<char>(c)), Hex2(c)});
  }
  for (int n = 1; n <= 10; ++n) {
    const std::string name = "F" + std::to_string(n);
    cases.push_back({name, FKey(n, 1), Hex2(0x3B + n - 1) + " proc"});
    cases.push_back({"Shift-" + name, FKey(n, 2), Hex2(0x54 + n - 1) + " proc"});
    cases.push_back({"Ctrl-" + name, FKey(n, 5), Hex2(0x5E + n - 1) + " proc"});
    // Alt-F9 and Alt-F10 are 70 and 71: plus 128 they are F0 and F1, exit keys here, and an
    // exit key is looked up by its scan code + 128 first.
    cases.push_back({"Alt-" + name, FKey(n, 3), n < 9 ? Hex2(0x68 + n - 1) + " proc" : Hex2(0xF0 + n - 9)});
  }
  return cases;
}

void CheckCodes(const Forms& forms) {
  PtyTerminal t(FormProbe("codes", forms.term));
  ASSERT_TRUE(t.WaitForText("codes:")) << t.ScreenText();
  // Row 2 shows the latest key; rows 3-22 the last twenty. They agree once an update is in.
  auto parse = [](const std::string& row) -> std::pair<int, std::string> {
    if (row.empty() || row[0] != '#') return {0, ""};
    const std::size_t space = row.find(' ');
    std::string code = row.substr(space + 1);
    code.erase(code.find_last_not_of(' ') + 1);
    return {std::stoi(row.substr(1, space - 1)), code};
  };
  auto latest = [&] {
    const auto [n, code] = parse(t.RowText(1));
    return n > 0 && t.RowText(2 + (n - 1) % 20) == t.RowText(1) ? n : 0;
  };
  int count = 0;
  for (const CodeCase& c : CodeCases(forms)) {
    t.Send(c.bytes);
    ++count;
    const bool arrived = t.WaitFor([&] { return latest() >= count; });
    ASSERT_TRUE(arrived) << c.name << ": key #" << count << " did not arrive\n" << t.ScreenText();
    EXPECT_EQ(parse(t.RowText(2 + (count - 1) % 20)).second, c.shown) << c.name;
    count = latest();
  }
  t.Send(kEsc + "x");  // Alt-X
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(FormKeys, XtermKeysReachTheEditorAsItsCodes) { CheckCodes(kXterm); }
TEST(FormKeys, TmuxKeysReachTheEditorAsItsCodes) { CheckCodes(kTmux); }

// --- a form filled in with the editing keys ---

void FillForm(const Forms& f) {
  PtyTerminal t(FormProbe("form", f.term));
  ASSERT_TRUE(t.WaitForText("form:")) << t.ScreenText();
  auto at = [&](int row, int col) { return t.CursorRow() == row - 1 && t.CursorCol() == col - 1; };
  auto name = [&] { return t.RowText(3).substr(10, 12); };  // row 4, columns 11-22
  auto status = [&](const std::string& text) { return t.WaitFor([&] { return t.RowText(9).rfind(text, 0) == 0; }); };
  ASSERT_TRUE(t.WaitFor([&] { return at(4, 11); })) << t.CursorRow() << "," << t.CursorCol();
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; })) << "overwrite shape";

  t.Send("Anna");
  EXPECT_TRUE(t.WaitFor([&] { return name() == "Anna        " && at(4, 15); })) << name();
  t.Send(f.home);
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 11); })) << "Home";
  t.Send(kEsc + "[3~");
  EXPECT_TRUE(t.WaitFor([&] { return name() == "nna         "; })) << "Del: " << name();
  t.Send(f.end);
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 14); })) << "End";
  t.Send("\x7f");
  EXPECT_TRUE(t.WaitFor([&] { return name() == "nn          " && at(4, 13); })) << "Backspace: " << name();
  t.Send(f.left);
  t.Send(f.left);
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 11); })) << "Left";
  t.Send(kEsc + "[2~");
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; })) << "Ins";
  t.Send("A");
  EXPECT_TRUE(t.WaitFor([&] { return name() == "Ann         "; })) << "inserted: " << name();
  t.Send("\x16");  // Ctrl-V: Ins again
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; })) << "Ctrl-V";
  t.Send(f.right);
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 13); })) << "Right";
  t.Send(FKey(2, 1));
  EXPECT_TRUE(t.WaitForText("proc 3C field 1 [Ann         ]")) << t.ScreenText();
  t.Send(FKey(10, 3));  // Alt-F10: a function key here, as no exit key stands in its way
  EXPECT_TRUE(t.WaitForText("proc 71 field 1")) << t.ScreenText();
  t.Send("\x19");  // Ctrl-Y: blanks to the end
  EXPECT_TRUE(t.WaitFor([&] { return name() == "An          "; })) << "Ctrl-Y: " << name();
  t.Send("\x15");  // Ctrl-U: the variable's text again
  EXPECT_TRUE(t.WaitFor([&] { return name() == "            " && at(4, 11); })) << "Ctrl-U: " << name();
  t.Send("Ann");

  t.Send("\t");
  EXPECT_TRUE(t.WaitFor([&] { return at(5, 12); })) << "Tab";
  t.Send("42");
  t.Send(kEsc + "[Z");
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 11); })) << "Shift-Tab";
  t.Send(f.down);
  t.Send(f.down);
  EXPECT_TRUE(t.WaitFor([&] { return at(6, 13); })) << "Down";
  t.Send("3.5\r");
  EXPECT_TRUE(t.WaitFor([&] { return at(7, 11); })) << "Enter";
  t.Send("123196");
  EXPECT_TRUE(status("read 1 exit 0 last 36")) << t.ScreenText();
  EXPECT_TRUE(t.WaitForText("[Ann         ] 42 3.50 [12/31/96]")) << t.ScreenText();

  // Each way of ending a READ, on a form read again.
  struct End {
    std::string bytes, shown;
  };
  int read = 1;
  for (const End& e : std::vector<End>{{kEsc + "[6~", "exit -1 last F1"},
                                       {kEsc + "[5~", "exit -2 last F2"},
                                       {"\x17", "exit 0 last 17"},
                                       {kEsc + "[1;5F", "exit 0 last 17"},
                                       {"\x11", "exit 1 last 11"},
                                       {f.up, "exit -2 last 05"},
                                       {"\x03" + f.down, "exit 0 last 18"}}) {
    t.Send(e.bytes);
    ++read;
    EXPECT_TRUE(status("read " + std::to_string(read) + " " + e.shown)) << e.shown << "\n" << t.ScreenText();
  }
  // Ctrl-C went to the last field, Down left it: the READ ended past it.
  t.Send("\x03");
  EXPECT_TRUE(t.WaitFor([&] { return at(7, 11); })) << "Ctrl-C";
  t.Send("\x12");
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 11); })) << "Ctrl-R";
  t.Send(kEsc + "x");
  const auto exit = t.WaitExit();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0);
  EXPECT_FALSE(t.AltScreen());
}

TEST(FormKeys, XtermFillsInAForm) { FillForm(kXterm); }
TEST(FormKeys, TmuxFillsInAForm) { FillForm(kTmux); }

}  // namespace
