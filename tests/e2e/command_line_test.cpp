// The options that answer without a terminal: their output is the whole job, so a failure to
// write it must show in the exit code and on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Runs the lantern binary as a child process with one option and checks its exit code and what it
// writes. RunLantern wires the child's stdout to a pipe, to /dev/full or to nothing, always
// captures stderr through a second pipe, and hands back an Outcome. One test expects normal output
// on stdout; the other expects a failed write to be reported.
extern char** environ;

namespace {

// Full opens successfully but every write fails with ENOSPC; Closed leaves no descriptor 1, so
// writes fail with EBADF. In both cases Outcome::out stays empty.
enum class Stdout { Pipe, Full, Closed };

struct Outcome {
  // Also stays -1 when the pipes or the spawn fail.
  int exitCode = -1;  // -1: ended by a signal
  std::string out, err;
};

// Takes ownership of fd. Reads until end of file or an error, so it returns only once every write
// end is closed.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

Outcome RunLantern(const std::string& option, Stdout where) {
  std::string binary = LANTERN_BINARY;
  std::string arg = option;
  char* argv[] = {binary.data(), arg.data(), nullptr};
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (where) {
    case Stdout::Pipe: posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO); break;
    case Stdout::Full: posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0); break;
    case Stdout::Closed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // Actions run in the order added, so these closes must follow the dup2 calls that use the pipes.
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write ends must go before reading, or ReadAll would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome o;
  o.out = ReadAll(outPipe[0]);
  o.err = ReadAll(errPipe[0]);
  if (spawned != 0) return o;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  return o;
}

TEST(CommandLine, HelpAndVersionWriteToStdout) {
  const Outcome help = RunLantern("--help", Stdout::Pipe);
  EXPECT_EQ(help.exitCode, 0);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(help.out.rfind("Usage: lantern ", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = RunLantern("--version", Stdout::Pipe);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("lantern ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, UnwritableOutputIsAFailure) {
  struct Case {
    const char* option;
    Stdout where;
    const char* err;
  };
  // The whole of stderr is compared, so an extra line also fails the case.
  const std::vector<Case> cases = {
      {"--help", Stdout::Full, "lantern: cannot write the help: No space left on device\n"},
      {"--help", Stdout::Closed, "lantern: cannot write the help: Bad file descriptor\n"},
      {"--version", Stdout::Full, "lantern: cannot write the version: No space left on device\n"},
      {"--version", Stdout::Closed, "lantern: cannot write the version: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.where == Stdout::Full ? " to /dev/full" : " with stdout closed"));
    const Outcome o = RunLantern(c.option, c.where);
    EXPECT_EQ(o.exitCode, 74);  // EX_IOERR
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
