// lantern --kiosk on a pseudo-terminal: nothing typed ends it (the ways out of the plain program
// start it again from the title), the operator's keys and the terminating signals do, and the
// terminal is left as it was found; the countdown on a real clock, and the tour starting again
// after it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;
using e2e::Shows;

constexpr const char* kUp = "\x1bOA";
const std::string kBanner = "  QUILLSTREAM LANTERN...  Access to a better financial future.            ";
constexpr const char* kTitleText = "Welcome to LANTERN";
constexpr const char* kVersionText = "LANTERN version 1.0, the guided tour";

Launch Kiosk(std::vector<std::string> options) {
  Launch l;
  l.args = {LANTERN_BINARY, "--kiosk"};
  l.args.insert(l.args.end(), options.begin(), options.end());
  return l;
}

void ExpectRestored(const PtyTerminal& t) {
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

bool AtMenu(const PtyTerminal& t) { return Shows(t, 1, 4, kBanner) && Shows(t, 3, 21, "GENERAL INFORMATION"); }

// From the title to the main menu, on General.
void PastTitle(PtyTerminal& t) {
  ASSERT_TRUE(t.WaitForText(kTitleText, 10000));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return AtMenu(t); }, 10000));
}

TEST(Kiosk, NothingTypedEndsItButTheOperatorsKeys) {
  PtyTerminal t(Kiosk({"--kiosk-exit", "2468"}));
  PastTitle(t);
  // Esc, Q and Enter on Quit take it back to the title, as a fresh start.
  for (const std::string& way : {std::string("\x1b"), std::string("q"), std::string("Q"), std::string(kUp) + "\r"}) {
    SCOPED_TRACE(way == "\x1b" ? "Esc" : way);
    t.Send(way);
    ASSERT_TRUE(t.WaitFor([&] { return t.ScreenText().find(kTitleText) != std::string::npos && !AtMenu(t); }, 10000));
    EXPECT_FALSE(t.WaitExit(0).has_value());
    t.Send(" ");
    ASSERT_TRUE(t.WaitFor([&] { return AtMenu(t); }, 10000));
  }
  // Ctrl-C, Ctrl-\, Ctrl-Z and Ctrl-D are keys here, and so are Alt-X, Alt-F4, F10 and F12:
  // after them all, the menu still takes a letter.
  t.Send("\x03\x1c\x1a\x04");
  t.Send("\x1bx");
  t.Send("\x1b[1;3S");
  t.Send("\x1b[21~\x1b[24~");
  t.Send("v");
  ASSERT_TRUE(t.WaitForText(kVersionText, 10000));
  EXPECT_FALSE(t.WaitExit(0).has_value());
  t.Send("2468");
  const std::optional<int> status = t.WaitExit(10000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  ExpectRestored(t);
}

TEST(Kiosk, WithoutTheOperatorsKeysOnlyASignalEndsIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyTerminal t(Kiosk({}));
    PastTitle(t);
    t.Send("2468\x1b");
    ASSERT_TRUE(t.WaitForText(kTitleText, 10000));
    t.Send(" ");
    ASSERT_TRUE(t.WaitFor([&] { return AtMenu(t); }, 10000));
    t.Signal(sig);
    const std::optional<int> status = t.WaitExit(10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << *status;
    ExpectRestored(t);
  }
}

// The countdown on the real clock: the notice comes a second after the last key, and a key
// takes it away with the screen as it was; without one, the title comes back and the tour
// walks from there again.
TEST(Kiosk, TheCountdownOnARealClock) {
  PtyTerminal t(Kiosk({"--tour", "1", "--reset-after", "1"}));
  ASSERT_TRUE(t.WaitFor([&] { return AtMenu(t); }, 10000));  // the tour left the title
  t.Send(kUp);                                                // Quit: the visitor's
  ASSERT_TRUE(t.WaitForText("Press \"Q\"", 10000));
  ASSERT_TRUE(t.WaitForText("Starting again in", 10000));
  EXPECT_TRUE(Shows(t, 13, 18, "Starting again in 1")) << t.RowText(12);
  EXPECT_TRUE(Shows(t, 13, 15, "\u2551")) << "the notice's frame";
  t.Send("x");
  ASSERT_TRUE(t.WaitFor([&] { return t.ScreenText().find("Starting again in") == std::string::npos; }, 10000));
  EXPECT_TRUE(Shows(t, 16, 4, "Quit")) << "the visitor is where they were";
  EXPECT_NE(t.ScreenText().find("Press \"Q\""), std::string::npos);
  // Nobody now: the notice again, then the title and the tour from the start.
  ASSERT_TRUE(t.WaitForText("Starting again in", 10000));
  ASSERT_TRUE(t.WaitForText(kTitleText, 30000));
  ASSERT_TRUE(t.WaitFor([&] { return AtMenu(t); }, 10000));
  t.Signal(SIGTERM);
  const std::optional<int> status = t.WaitExit(10000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;
  ExpectRestored(t);
}

}  // namespace
