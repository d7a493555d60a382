// The program's command lines that need no terminal: --help, and --what-if with no terminal
// at all (standard input from /dev/null, output into pipes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/e2e/pty_terminal.h"

namespace {

// A run ended by a signal gives -1, which no exit status (0 to 255) can equal, so a crash fails
// the comparison instead of passing for a 0 or a 2.
int ExitCode(const e2e::Captured& c) { return WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1; }

TEST(CommandLine, HelpListsTheOptionsAndTheMainKeys) {
  const e2e::Captured c = e2e::RunCaptured({LANTERN_BINARY, "--help"});
  EXPECT_EQ(ExitCode(c), 0);
  for (const char* text : {"--mono", "--color", "--mute", "--no-mouse", "Shift held while", "--tour [SECONDS]",
                           "--what-if FIRST A2 A3 A4 A5 A6 [--json]", "--help", "--version", "Keys:", "F1",
                           "Esc", "the wheel", "PgDn"}) {
    // Each text is looked for on its own, so the order and layout of the help may change freely; a
    // missing one is named and the rest are still checked.
    EXPECT_NE(c.out.find(text), std::string::npos) << text;
  }
}

TEST(CommandLine, WhatIfRunsWithoutATerminal) {
  const e2e::Captured ok = e2e::RunCaptured({LANTERN_BINARY, "--what-if", "6", "2", "2", "2", "2", "2"});
  EXPECT_EQ(ExitCode(ok), 0);
  // The newline belongs to the match: 45360 or 4536.50 would fail, as would different spacing
  // after the colon.
  EXPECT_NE(ok.out.find("Annual:      4536\n"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.err, "");
  // Three numbers instead of six: the complaint goes to standard error alone, so a reader of the
  // output pipe gets nothing.
  const e2e::Captured bad = e2e::RunCaptured({LANTERN_BINARY, "--what-if", "6", "2", "2"});
  EXPECT_EQ(ExitCode(bad), 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("takes six numbers"), std::string::npos) << bad.err;
}

TEST(CommandLine, ABadTourIsAUsageError) {
  // 0 lies just below the lowest length accepted, 1; the upper end, 3600, is checked only as text
  // in the message.
  const e2e::Captured c = e2e::RunCaptured({LANTERN_BINARY, "--tour", "0"});
  EXPECT_EQ(ExitCode(c), 2);
  EXPECT_NE(c.err.find("--tour takes whole seconds from 1 to 3600"), std::string::npos) << c.err;
}

}  // namespace
