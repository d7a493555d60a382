// The session's system-call filter, by the probe that installs it as a session's program
// does: the calls the program makes go through, each forbidden one ends the probe with SIGSYS.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

// Runs the probe program once for each call under test and judges it by its standard output and
// wait status. Each call needs a process of its own, since a forbidden one kills whoever makes it.
// The names come from the probe's own list, so a call added there is tried without a change here.
extern char** environ;

namespace {

struct Probed {
  int status = -1;
  std::string output;
};

Probed Probe(const std::string& call) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keeps the probe's terminal calls on descriptor 0 away from the terminal the tests run in.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv = {const_cast<char*>(LANTERN_SANDBOX_PROBE), const_cast<char*>(call.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, LANTERN_SANDBOX_PROBE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the write end is open, the read loop below would never see the end of the
  // output.
  close(out[1]);
  Probed probed;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) probed.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, &probed.status, 0);
  return probed;
}

TEST(SessionSandbox, WhatTheProgramDoesIsAllowed) {
  const Probed probed = Probe("allowed");
  EXPECT_TRUE(WIFEXITED(probed.status) && WEXITSTATUS(probed.status) == 0) << probed.status << " " << probed.output;
  EXPECT_EQ(probed.output, "allowed\n");
}

TEST(SessionSandbox, EachForbiddenCallEndsTheProgram) {
  std::istringstream calls(Probe("list").output);
  int tried = 0;
  for (std::string call; std::getline(calls, call); ++tried) {
    const Probed probed = Probe(call);
    EXPECT_TRUE(WIFSIGNALED(probed.status) && WTERMSIG(probed.status) == SIGSYS)
        << call << ": status " << probed.status << ", " << probed.output;
  }
  // An empty or broken list would leave the loop with nothing to fail on.
  EXPECT_GE(tried, 20);
  struct stat made {};
  // Several of the forbidden calls name this path; it exists only if one of them got through.
  EXPECT_NE(stat("/tmp/lantern-sandbox-probe-must-not-exist", &made), 0) << "a forbidden call had its way";
}

}  // namespace
