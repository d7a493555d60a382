// A session's program on its pty: what it is given (environment, size, descriptors, signals)
// and how it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "serve/pty_child.h"

namespace {

using serve::PtyChild;
using serve::SpawnRequest;

// Everything the program writes until its pty closes (EIO once it has ended), and its status.
struct Ran {
  std::string output;
  // -1 has its low seven bits set, which reads as neither an exit nor a death by signal, so a
  // program that was never spawned fails every check on its status.
  int status = -1;
};

// Returns what came so far when the time is up, with no sign that it was cut short. The deadline
// is looked at between polls of 50 ms, so a silent program cannot hold the loop.
std::string ReadUntilClosed(int master, int timeoutMs = 30000) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    // Nothing yet, or a signal broke the wait: both go back to the deadline. A hang-up makes poll
    // return 1 though only POLLIN was asked for, so the read below gets to see the end.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Reads first and reaps after: a program that fills the pty's buffer blocks in its write, and
// would never end if nobody read. EXPECT stands here because gtest's ASSERT can only leave a
// function that returns void; the test of pid does the leaving.
Ran RunToEnd(SpawnRequest request) {
  PtyChild child;
  std::string error;
  EXPECT_TRUE(serve::SpawnOnPty(request, child, error)) << error;
  Ran ran;
  if (child.pid < 0) return ran;
  ran.output = ReadUntilClosed(child.master);
  waitpid(child.pid, &ran.status, 0);
  close(child.master);
  return ran;
}

SpawnRequest Request(std::vector<std::string> args, std::vector<std::string> env = {"LANG=C.UTF-8"}) {
  SpawnRequest request;
  // Copied before the next line moves args away; args must hold at least the program's path.
  request.path = args[0];
  request.args = std::move(args);
  request.env = std::move(env);
  return request;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(PtyChild, GetsExactlyItsEnvironmentAndSize) {
  const std::vector<std::string> env = serve::SessionEnvironment("44");
  Ran ran = RunToEnd(Request({"/usr/bin/env"}, env));
  EXPECT_TRUE(ExitedWith(ran.status, 0));
  std::string expected;
  // The terminal turns each "\n" into "\r\n" on its way out. Comparing the whole text also catches
  // an entry added, lost or out of order.
  for (const std::string& entry : env) expected += entry + "\r\n";
  EXPECT_EQ(ran.output, expected);

  SpawnRequest sized = Request({"/bin/stty", "size"});
  sized.cols = 132;
  sized.rows = 43;
  ran = RunToEnd(sized);
  // stty prints the rows first.
  EXPECT_EQ(ran.output, "43 132\r\n");
}

TEST(PtyChild, SessionEnvironment) {
  const std::vector<std::string> base = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                         "HOME=/"};
  EXPECT_EQ(serve::SessionEnvironment(nullptr), base);
  std::vector<std::string> withCountry = base;
  withCountry.push_back("COUNTRY=39");
  EXPECT_EQ(serve::SessionEnvironment("39"), withCountry);
  // A value that is refused adds no COUNTRY entry and leaves the rest as it is; it does not fail
  // the call.
  for (const char* bad : {"", "4a", "1234", "1;x", "$(id)"}) EXPECT_EQ(serve::SessionEnvironment(bad), base) << bad;
}

TEST(PtyChild, InheritsNoDescriptorAndNoIgnoredSignal) {
  // Descriptors and ignored signals of the server must not reach a visitor's program.
  const int leak = dup(STDERR_FILENO);
  // dup gives a copy without close-on-exec, so exec alone would pass it on. Below 3 it would be
  // one of the standard streams and prove nothing.
  ASSERT_GE(leak, 3);
  struct sigaction ignore {}, oldPipe {}, oldInt {};
  // Exec resets handlers but keeps ignored signals and the blocked mask, so the spawn itself has
  // to clear both.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGINT, &ignore, &oldInt);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &oldMask);

  const Ran fds = RunToEnd(Request({"/bin/ls", "/proc/self/fd"}));
  const Ran status = RunToEnd(Request({"/bin/grep", "-E", "^(SigIgn|SigBlk)", "/proc/self/status"}));

  // Put back before the checks, as the later tests run in this same process.
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  close(leak);

  // 0, 1, 2 and the one ls opens to read the folder.
  EXPECT_EQ(fds.output, "0  1  2  3\r\n");
  // Signal n is bit n-1 of the mask: SIGPIPE (13) and SIGINT (2) left ignored would show as
  // ...1002, SIGTERM (15) left blocked as ...4000.
  EXPECT_EQ(status.output, "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n");
}

TEST(PtyChild, LeadsItsOwnSessionAndEndsWithItsGroup) {
  PtyChild child;
  std::string error;
  ASSERT_TRUE(serve::SpawnOnPty(Request({"/bin/sleep", "30"}), child, error)) << error;
  // setsid runs in the child: wait until it has.
  for (int i = 0; i < 6000 && getsid(child.pid) != child.pid; ++i) usleep(5000);  // 30 s at most
  EXPECT_EQ(getsid(child.pid), child.pid);
  EXPECT_EQ(getpgid(child.pid), child.pid);
  // A negative pid signals the whole group, which exists under this number only once setsid has
  // run.
  ASSERT_EQ(kill(-child.pid, SIGHUP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
  // The pty then reads as closed.
  char byte;
  // With the last holder of the terminal side gone, Linux answers EIO; an end of file would do as
  // well.
  EXPECT_LE(read(child.master, &byte, 1), 0);
  close(child.master);
}

// At namespace scope because a signal handler gets no argument of ours.
int handlerPipe[2];
void NoteSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(handlerPipe[1], &byte, 1);
}

TEST(PtyChild, ASignalAtOnceEndsItAndNeverRunsTheServersHandler) {
  // The server's handlers write to descriptors the child shares until it execs: a signal that
  // arrives between fork and exec must meet the default action, not them.
  ASSERT_EQ(pipe2(handlerPipe, O_NONBLOCK | O_CLOEXEC), 0);
  struct sigaction note {}, old {};
  note.sa_handler = NoteSignal;
  sigaction(SIGUSR1, &note, &old);
  // Where the signal lands, before or after the exec, is a matter of timing; the repeats give it
  // many chances to land before.
  for (int i = 0; i < 50; ++i) {
    PtyChild child;
    std::string error;
    ASSERT_TRUE(serve::SpawnOnPty(Request({"/bin/sleep", "30"}), child, error)) << error;
    kill(child.pid, SIGUSR1);
    int status = 0;
    pid_t done = 0;
    // Polls instead of blocking, so a child that survived the signal is noticed and killed below.
    // It then fails the check by having died of SIGKILL.
    for (int wait = 0; wait < 6000 && done == 0; ++wait) {  // 30 s at most
      done = waitpid(child.pid, &status, WNOHANG);
      if (done == 0) usleep(5000);
    }
    if (done == 0) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << i;
    close(child.master);
  }
  sigaction(SIGUSR1, &old, nullptr);
  char byte;
  // The pipe is empty, so the read fails; a return of 1 would mean that the handler ran in some
  // child. The write end is still open here, so it cannot return 0.
  EXPECT_EQ(read(handlerPipe[0], &byte, 1), -1);
  close(handlerPipe[0]);
  close(handlerPipe[1]);
}

// As root, the server gives its sessions another user: no capability is left, not even in
// the bounding set, and the limits hold.
TEST(PtyChild, RunsAsTheSessionUserWithNothingToLose) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  SpawnRequest request = Request({"/bin/grep", "-E", "^(Uid|Gid|Groups|Cap[A-Za-z]*|NoNewPrivs):", "/proc/self/status"});
  request.identity = {true, 65534, 65534};
  // 32 open files, 7 seconds of processor time and 200 << 20 = 209715200 bytes of address space,
  // as the second run reads them back.
  request.limits = {32, 7, uint64_t{200} << 20};
  const Ran status = RunToEnd(request);
  EXPECT_TRUE(ExitedWith(status.status, 0)) << status.output;
  const std::string zero = "0000000000000000";
  // The four columns are the real, effective, saved and file system ids: one left at 0 could be
  // used to become root again.
  EXPECT_EQ(status.output, "Uid:\t65534\t65534\t65534\t65534\r\nGid:\t65534\t65534\t65534\t65534\r\nGroups:\t \r\n"
                           "CapInh:\t" + zero + "\r\nCapPrm:\t" + zero + "\r\nCapEff:\t" + zero +
                           "\r\nCapBnd:\t" + zero + "\r\nCapAmb:\t" + zero + "\r\nNoNewPrivs:\t1\r\n");

  request.args = {"/bin/grep", "-E", "^Max (cpu time|open files|address space|core file size)", "/proc/self/limits"};
  const Ran limits = RunToEnd(request);
  // Soft limit, then hard: the hard one is expected 5 seconds above the 7 asked for, while the
  // other limits have both the same.
  EXPECT_NE(limits.output.find("Max cpu time              7                    12                   seconds"),
            std::string::npos) << limits.output;
  EXPECT_NE(limits.output.find("Max open files            32                   32                   files"),
            std::string::npos) << limits.output;
  EXPECT_NE(limits.output.find("Max address space         209715200            209715200            bytes"),
            std::string::npos) << limits.output;
  EXPECT_NE(limits.output.find("Max core file size        0                    0                    bytes"),
            std::string::npos) << limits.output;

  // The program is reached as the server reaches it, through folders the session user may not
  // enter.
  char folder[] = "/tmp/lantern-private-XXXXXX";
  // mkdtemp makes the folder with mode 0700 for root, so user 65534 cannot pass through it. It
  // writes the name into the array, which must therefore be writable.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string program = std::string(folder) + "/env";
  {
    // The block closes the copy before it is run: Linux refuses to execute a file that is open for
    // writing.
    std::ifstream in("/usr/bin/env", std::ios::binary);
    std::ofstream out(program, std::ios::binary);
    out << in.rdbuf();
  }
  chmod(program.c_str(), 0755);
  SpawnRequest hidden = Request({program});
  hidden.identity = {true, 65534, 65534};
  const Ran ran = RunToEnd(hidden);
  unlink(program.c_str());
  rmdir(folder);
  EXPECT_TRUE(ExitedWith(ran.status, 0)) << ran.output;
  EXPECT_EQ(ran.output, "LANG=C.UTF-8\r\n");
}

TEST(PtyChild, AProgramThatCannotStartSaysSo) {
  // The spawn itself still succeeds, as RunToEnd expects; the failure shows only in the child, as
  // text on the pty and the shell's customary status 127.
  const Ran ran = RunToEnd(Request({"/nonexistent/lantern"}));
  EXPECT_TRUE(ExitedWith(ran.status, 127));
  EXPECT_EQ(ran.output, "The presentation could not be started.\r\n");
}

}  // namespace
