// The real program on a pseudo-terminal, where the terminal's input is not one key at a time:
// pastes, keys whose bytes arrive apart, a size left in the environment, and a terminal that
// cannot hide its cursor.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "pc/codepage437.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;
using e2e::Shows;
using e2e::Text;

constexpr const char* kPasteStart = "\x1b[200~";
constexpr const char* kPasteEnd = "\x1b[201~";
constexpr const char* kPasteOn = "\x1b[?2004h";
constexpr const char* kPasteOff = "\x1b[?2004l";

Launch App(std::map<std::string, std::optional<std::string>> env = {}) {
  Launch l;
  l.args = {LANTERN_BINARY};
  l.env = std::move(env);
  return l;
}

// The page of the highlighted topic, by its headline on row 3.
bool OnTopic(const PtyTerminal& t, const char* headline) { return Shows(t, 3, 21, headline); }

constexpr const char* kGeneral = "GENERAL INFORMATION";
constexpr const char* kVersion = "VERSION AND PROGRAM INFORMATION";
constexpr const char* kLocal = "LOCAL VENDOR INFORMATION";
constexpr const char* kNoLoad = "NO LOAD RETAIL";

void PastTitle(PtyTerminal& t) {
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kGeneral); }));
}

bool Exited(PtyTerminal& t, int code) {
  const std::optional<int> status = t.WaitExit();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Bracketed paste is on while the program runs, and off after the last time it was on.
bool PasteOffAtTheEnd(const std::string& out) {
  const std::size_t on = out.rfind(kPasteOn);
  return on != std::string::npos && out.find(kPasteOff, on) != std::string::npos;
}

// A paste types its printable characters (Space moves the menu) and none of its controls:
// Tab would move the menu too, and Enter would take Quit and end the program. A paste that
// comes in pieces is still one paste, and one whose end never comes stops holding the keys
// back a moment later.
TEST(TerminalInput, PasteTypesItsCharactersAndDropsItsControls) {
  PtyTerminal t(App());
  PastTitle(t);
  ASSERT_NE(t.Received().find(kPasteOn), std::string::npos);

  t.Send(std::string(kPasteStart) + std::string(13, '\t') + "\r\x1b\x7f\x03" + kPasteEnd);
  ASSERT_TRUE(t.WaitInputTaken());
  EXPECT_FALSE(t.WaitExit(0)) << "the paste ended the program";
  EXPECT_TRUE(OnTopic(t, kGeneral)) << t.ScreenText();

  // Split after its Space, then after the first bytes of its end.
  t.Send(std::string(kPasteStart) + " ");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion); }));
  t.Send(" \r\x1b[20");
  Sleep(60);
  t.Send("1~");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kLocal); }));
  t.Send("\x1bOB");  // after the paste, keys are keys
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kNoLoad); }));

  t.Send(std::string(kPasteStart) + "\r\t");  // its end is lost
  ASSERT_TRUE(t.WaitInputTaken());
  t.Pump(1500);  // beyond the second a paste may pause, counted from the program's read
  EXPECT_FALSE(t.WaitExit(0));
  t.Send("\x1bOA");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kLocal); })) << t.ScreenText();

  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
  EXPECT_TRUE(PasteOffAtTheEnd(t.Received()));
}

// Every way the terminal is given back turns bracketed paste off: a stop (and the start
// again after it turns it back on), a crash's emergency restore.
TEST(TerminalInput, BracketedPasteIsOffWheneverTheTerminalIsGivenBack) {
  PtyTerminal t(App());
  PastTitle(t);
  const std::size_t before = t.Received().size();
  t.Signal(SIGTSTP);  // an orphaned group is not stopped: it gives the terminal back and takes it again
  ASSERT_TRUE(t.WaitFor([&] {
    const std::size_t off = t.Received().find(kPasteOff, before);
    return off != std::string::npos && t.Received().find(kPasteOn, off) != std::string::npos;
  })) << "no paste mode off, then on again, after the stop";
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion); }));

  t.Signal(SIGSEGV);
  const std::optional<int> status = t.WaitExit();
  ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
  EXPECT_TRUE(PasteOffAtTheEnd(t.Received()));
}

// A sequence cut short by the next key drops only itself: the key after it still acts.
TEST(TerminalInput, SequenceCutShortLeavesTheNextKey) {
  for (const char* cut : {"\x1b[2;\x1b[", "\x1b[<0?\x1b[", "\x1bO\x1b["}) {
    SCOPED_TRACE(cut);
    PtyTerminal t(App());
    PastTitle(t);
    t.Send(std::string(cut) + "B");
    EXPECT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion); })) << t.ScreenText();
    EXPECT_FALSE(t.WaitExit(0));
  }
}

// Over a slow link the bytes of a key come apart: the Esc waits for the rest as long as
// ESCDELAY says, and longer by default over ssh (100 ms, where 25 ms would split the key).
TEST(TerminalInput, KeyWhoseBytesArriveApartIsStillTheKey) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string first, rest;
    int gapMs;
  };
  const std::vector<Case> cases = {
      {"ESCDELAY", {{"ESCDELAY", "2000"}}, "\x1b", "[B", 200},
      {"SSH_TTY", {{"SSH_TTY", "/dev/pts/7"}}, "\x1b", "OB", 40},
      {"SSH_CONNECTION, junk ESCDELAY", {{"SSH_CONNECTION", "10.0.0.1 5 10.0.0.2 22"}, {"ESCDELAY", "soon"}},
       "\x1b", "[B", 40},
      {"apart after the bracket", {{"ESCDELAY", "2000"}}, "\x1b[", "B", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The gap the program sees is what counts: on a loaded machine either side may be late by
    // more than the 60 ms the ssh cases leave, so a key taken apart is tried again. (A delay
    // that is too short takes it apart on every try.)
    bool whole = false;
    for (int attempt = 1; attempt <= 3 && !whole; ++attempt) {
      PtyTerminal t(App(c.env));
      PastTitle(t);
      t.Send(c.first);
      Sleep(c.gapMs);
      t.Send(c.rest);
      // Taken apart, the Esc ends the program at the menu.
      ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion) || t.WaitExit(0).has_value(); })) << t.ScreenText();
      whole = !t.WaitExit(0).has_value();
      if (!whole) {
        std::printf("%s: try %d took the key apart\n", c.what, attempt);
        continue;
      }
      // A lone Esc still ends it, after the delay.
      t.Send("\x1b");
      EXPECT_TRUE(Exited(t, 0));
    }
    EXPECT_TRUE(whole) << "the key was taken for Esc on every try";
  }
}

// LINES and COLUMNS left in the environment by a shell do not stand for the window's size.
TEST(TerminalInput, SizeComesFromTheTerminalNotTheEnvironment) {
  PtyTerminal t(App({{"LINES", "10"}, {"COLUMNS", "40"}}));
  EXPECT_TRUE(t.WaitForText("Press any key.")) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("Terminal too small"), std::string::npos);
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kGeneral); }));
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

// A terminal that cannot hide its cursor shows it on the highlighted item, not on whatever
// cell was written last.
TEST(TerminalInput, CursorThatCannotHideStandsOnTheHighlightedItem) {
  Launch launch = App();
  launch.term = "vt100";
  PtyTerminal t(launch);
  PastTitle(t);
  auto at = [&](int row, int col) { return t.CursorRow() == row - 1 && t.CursorCol() == col - 1; };
  EXPECT_TRUE(t.WaitFor([&] { return at(3, 4); })) << t.CursorRow() + 1 << "," << t.CursorCol() + 1;
  t.Send("\x1bOB");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion); }));
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 4); })) << t.CursorRow() + 1 << "," << t.CursorCol() + 1;
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

// With --reader a terminal that can hide its cursor shows it all the same, on the highlighted
// item as the highlight moves, for a screen reader to follow (the field editor shows its own).
TEST(TerminalInput, ReaderKeepsTheCursorOnTheFocus) {
  Launch launch = App();
  launch.args.push_back("--reader");
  PtyTerminal t(launch);
  PastTitle(t);
  auto at = [&](int row, int col) { return t.CursorVisible() && t.CursorRow() == row - 1 && t.CursorCol() == col - 1; };
  EXPECT_TRUE(t.WaitFor([&] { return at(3, 4); })) << t.CursorRow() + 1 << "," << t.CursorCol() + 1;
  t.Send("\x1bOB");
  ASSERT_TRUE(t.WaitFor([&] { return OnTopic(t, kVersion); }));
  EXPECT_TRUE(t.WaitFor([&] { return at(4, 4); })) << t.CursorRow() + 1 << "," << t.CursorCol() + 1;
  t.Send("\x1b");
  EXPECT_TRUE(Exited(t, 0));
}

}  // namespace
