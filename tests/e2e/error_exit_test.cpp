// A fatal error raised in a real process on the terminal host: the report stays readable in
// the shell, and the process's exit status is the low 8 bits of the error code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/e2e/pty_terminal.h"

namespace {

TEST(ErrorExit, TheExitStatusIsTheCodesLowByte) {
  e2e::Launch launch;
  launch.args = {LANTERN_PROBE, "wait"};
  e2e::PtyTerminal t(launch);
  ASSERT_TRUE(t.WaitForText("mode 3"));
  t.Send("r");
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1004 % 256);  // 236
  EXPECT_FALSE(t.AltScreen());
  const std::string shown = t.ScreenText();
  EXPECT_NE(shown.find("Program halted."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Error # 1004 (Disk full)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[Probe]"), std::string::npos) << shown;
}

}  // namespace
