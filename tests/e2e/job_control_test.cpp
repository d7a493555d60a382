// Signals and job control end to end: stops give the terminal back and continues take it
// again, every signal that ends the process restores the terminal first, and a job in the
// background waits for the foreground. The probe and the real program on a pseudo-terminal,
// as jobs of a small job-control shell.
#include <sys/resource.h>
#include <sys/wait.h>
#include <vterm.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pty_terminal.h"

namespace {

using e2e::Launch;
using e2e::PtyTerminal;
using e2e::CursorStyles;

Launch Job(std::vector<std::string> args, bool background = false) {
  Launch launch;
  launch.args = std::move(args);
  launch.job = true;
  launch.background = background;
  return launch;
}

Launch Probe(const std::string& mode, bool background = false) {
  Launch launch = Job({LANTERN_PROBE, mode}, background);
  launch.wholeUpdates = mode != "busy";  // it never waits once it has drawn
  return launch;
}

std::string SignalName(const testing::TestParamInfo<int>& param) {
  const char* name = sigabbrev_np(param.param);
  return name != nullptr ? std::string(name) : "RT" + std::to_string(param.param);
}

// No core files from the signals that dump one.
void NoCore(const PtyTerminal& t) {
  const rlimit none = {0, 0};
  prlimit(t.pid(), RLIMIT_CORE, &none, nullptr);
}

// The terminal as the shell needs it: the main screen, a visible cursor of the terminal's own
// style, no mouse reports, the cooked mode.
void ExpectGivenBack(const PtyTerminal& t, std::size_t since) {
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.MouseMode(), 0);
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode())) << "the tty is back in its cooked mode";
  const std::vector<std::string> styles = CursorStyles(t.Received().substr(since));
  EXPECT_EQ(styles, std::vector<std::string>{"0"}) << "the terminal's own cursor style";
}

// What the program sent from `since` on, shown on a blank terminal: a whole repaint shows the
// whole screen.
std::string Replayed(const PtyTerminal& t, std::size_t since) {
  const std::vector<e2e::Cell> cells = e2e::ReplayScreen(t.Received().substr(since), t.rows(), t.cols());
  std::string text;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0 && i % static_cast<std::size_t>(t.cols()) == 0) text += '\n';
    text += cells[i].text;
  }
  return text;
}

bool ProbeFrameWhole(const std::string& text) {
  const std::size_t last = text.rfind('\n');
  return text.size() > 80 && text[0] == 'A' && text[79] == 'B' && last != std::string::npos && text[last + 1] == 'C' &&
         text.back() == 'D' && text.find("mode 3") != std::string::npos;
}

// kill -TSTP: the terminal is given back before the stop (the cursor shape too), and fg takes
// it back and repaints it whole over what the shell wrote.
TEST(JobControl, SuspendGivesTheTerminalBackAndFgTakesItAgain) {
  PtyTerminal t(Probe("wait"));
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Send("o");
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  ASSERT_NE(t.MouseMode(), 0);
  const std::size_t beforeStop = t.BytesReceived();
  t.Signal(SIGTSTP);
  ASSERT_TRUE(t.WaitStopped());
  ExpectGivenBack(t, beforeStop);
  EXPECT_EQ(t.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);

  t.ShellTakesTerminal();
  ASSERT_TRUE(t.WaitForText("Stopped"));
  const std::size_t beforeFg = t.BytesReceived();
  t.Foreground();
  ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen() && t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  EXPECT_TRUE(t.WaitFor([&] { return ProbeFrameWhole(Replayed(t, beforeFg)); })) << Replayed(t, beforeFg);
  EXPECT_FALSE(e2e::SameMode(t.Mode(), t.InitialMode())) << "raw mode again";
  EXPECT_NE(t.MouseMode(), 0);
  t.Send("g");  // in the cooked mode it would wait for Enter
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorRow() == 4 && t.CursorCol() == 9; }));

  // Stopped again, it gives back again; and q still ends it with the terminal restored.
  t.Signal(SIGTSTP);
  ASSERT_TRUE(t.WaitStopped());
  EXPECT_FALSE(t.AltScreen());
  t.Signal(SIGCONT);
  ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen() && t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  const std::size_t beforeEnd = t.BytesReceived();
  t.Send("q");
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  ExpectGivenBack(t, beforeEnd);
}

// The cursor's style is put back only when the program changed it.
TEST(JobControl, SuspendLeavesAnUnchangedCursorStyleAlone) {
  PtyTerminal t(Probe("chars"));  // hides the cursor before its first frame
  ASSERT_TRUE(t.WaitForText("blink on"));
  t.Signal(SIGTSTP);
  ASSERT_TRUE(t.WaitStopped());
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_TRUE(CursorStyles(t.Received()).empty()) << testing::PrintToString(CursorStyles(t.Received()));
}

// Stops the program cannot catch leave the terminal as it was; the shell then sets its own
// mode and writes on the screen. fg must bring back the raw mode, keypad mode and the whole
// screen, whatever stopped it.
class StoppedBy : public testing::TestWithParam<int> {};

TEST_P(StoppedBy, FgTakesTheTerminalBackAndRepaints) {
  PtyTerminal t(Job({LANTERN_BINARY}));
  ASSERT_TRUE(t.WaitForText("Press any key."));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] {
    const std::string screen = t.ScreenText();
    return screen.find("GENERAL INFORMATION") != std::string::npos && screen.find("Press ↑↓ or F1") != std::string::npos;
  }));
  const std::string quiet = t.ScreenText();
  t.Signal(GetParam());
  ASSERT_TRUE(t.WaitStopped());
  t.ShellTakesTerminal();
  ASSERT_TRUE(t.WaitForText("Stopped"));
  const std::size_t beforeFg = t.BytesReceived();
  t.Foreground();
  EXPECT_TRUE(t.WaitFor([&] { return t.ScreenText() == quiet; })) << t.ScreenText();
  EXPECT_EQ(Replayed(t, beforeFg), quiet) << "painted whole";
  EXPECT_TRUE(t.AltScreen());
  t.Send("\x1bOB");  // Down in keypad mode; the cooked mode would hold it for Enter
  EXPECT_TRUE(t.WaitForText("VERSION AND PROGRAM INFORMATION")) << t.ScreenText();
  t.Send("\x1b");  // a lone Esc ends it at once
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBy, testing::Values(SIGSTOP, SIGTTIN, SIGTTOU, SIGTSTP),
                         SignalName);

// Every other signal whose default action ends the process: the terminal is restored, then the
// signal ends it as it would have.
class EndedBy : public testing::TestWithParam<int> {};

TEST_P(EndedBy, RestoresThenDiesOfTheSignal) {
  const int sig = GetParam();
  PtyTerminal t(Probe("wait"));
  NoCore(t);
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Send("o");
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  const std::size_t before = t.BytesReceived();
  t.Signal(sig);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
  ExpectGivenBack(t, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy,
                         testing::Values(SIGPIPE, SIGUSR1, SIGUSR2, SIGTRAP, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                         SIGPWR, SIGSTKFLT, SIGIO, SIGALRM, SIGRTMIN, SIGRTMAX),
                         SignalName);

// A CPU limit (ulimit -t) ends a busy program with SIGXCPU, the terminal restored.
TEST(JobControl, CpuLimitRestoresTheTerminal) {
  PtyTerminal t(Probe("busy"));
  NoCore(t);
  ASSERT_TRUE(t.WaitForText("busy"));
  const rlimit limit = {1, RLIM_INFINITY};  // the soft limit sends SIGXCPU, the hard one SIGKILL
  ASSERT_EQ(prlimit(t.pid(), RLIMIT_CPU, &limit, nullptr), 0) << std::strerror(errno);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU) << *status;
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

// Started with &: it stops as a job until fg, touching nothing of the terminal meanwhile.
TEST(JobControl, BackgroundStartWaitsForTheForeground) {
  PtyTerminal t(Probe("wait", true));
  ASSERT_TRUE(t.WaitStopped());
  EXPECT_EQ(t.BytesReceived(), 0u);
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
  t.Foreground();
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Send("g");
  EXPECT_TRUE(t.WaitFor([&] { return t.CursorRow() == 4 && t.CursorCol() == 9; }));
  t.Send("q");
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// SIGTERM, SIGHUP and SIGINT end a job in the background: stopped waiting at its start, or
// put into the background while it ran (it then gives the screen back and waits as a job), or
// running there without waiting at all.
class EndedInTheBackground : public testing::TestWithParam<int> {};

TEST_P(EndedInTheBackground, WaitingAtTheStart) {
  const int sig = GetParam();
  PtyTerminal t(Probe("wait", true));
  ASSERT_TRUE(t.WaitStopped());
  t.Signal(sig);
  t.Signal(SIGCONT);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << *status;
  EXPECT_EQ(t.BytesReceived(), 0u);
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

TEST_P(EndedInTheBackground, PutInTheBackgroundWhileRunning) {
  const int sig = GetParam();
  PtyTerminal t(Probe("wait"));
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Signal(SIGSTOP);
  ASSERT_TRUE(t.WaitStopped());
  t.ShellTakesTerminal();
  t.Background();
  // Continued without the terminal: the screen is given back and it stops until fg.
  ASSERT_TRUE(t.WaitFor([&] { return !t.AltScreen() && t.Stopped(); })) << t.AltScreen();
  EXPECT_EQ(t.MouseMode(), 0);
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode())) << "the shell's mode stays";
  t.Signal(sig);
  t.Signal(SIGCONT);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << *status;
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
}

TEST_P(EndedInTheBackground, BusyThere) {
  const int sig = GetParam();
  PtyTerminal t(Probe("busy"));
  ASSERT_TRUE(t.WaitForText("busy"));
  ASSERT_TRUE(e2e::WaitComputed(t, 0.05));  // past its last wait
  t.Signal(SIGSTOP);
  ASSERT_TRUE(t.WaitStopped());
  t.ShellTakesTerminal();
  t.Background();
  ASSERT_TRUE(t.WaitFor([&] { return !t.Stopped(); }));
  t.Signal(sig);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << *status;
  EXPECT_FALSE(t.AltScreen());
  EXPECT_EQ(t.MouseMode(), 0);
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode())) << "the shell's mode stays";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedInTheBackground, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         SignalName);

}  // namespace
