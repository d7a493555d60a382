// A test build's probe of the session's system-call filter: it installs the filter as a
// session's program does, then makes the one call it is named for. "allowed" makes the calls
// the program makes and ends with status 0; every other name is a call the filter forbids,
// which must end the probe with SIGSYS before it writes "not stopped".
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <pthread.h>
#include <poll.h>
#include <string>

#include "serve/session_sandbox.h"

namespace {

long Page() { return sysconf(_SC_PAGESIZE); }

void* Thread(void*) { return nullptr; }

// What a session's program does on its terminal, and must go on doing under the filter.
int Allowed() {
  char buffer[64];
  const int file = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (file < 0 || read(file, buffer, sizeof buffer) <= 0 || close(file) != 0) return 10;
  const int scratch = open("/tmp", O_RDWR | O_TMPFILE | O_EXCL, 0600);
  if (scratch < 0 || write(scratch, "x", 1) != 1 || lseek(scratch, 0, SEEK_SET) != 0 || close(scratch) != 0) return 11;
  int pipe[2];
  if (pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0) return 12;
  pollfd wait{pipe[0], POLLIN, 0};
  if (poll(&wait, 1, 1) != 0) return 13;
  const int copy = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (copy < 0 || dup2(copy, 1) != 1 || close(copy) != 0) return 14;
  void* memory = mmap(nullptr, static_cast<std::size_t>(Page()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED || mprotect(memory, static_cast<std::size_t>(Page()), PROT_READ) != 0 ||
      munmap(memory, static_cast<std::size_t>(Page())) != 0) {
    return 15;
  }
  termios mode{};
  winsize size{};
  tcgetattr(0, &mode);  // on a pipe or a file: an error, but an allowed call
  ioctl(0, TIOCGWINSZ, &size);
  // Signals to itself and its own group: the stop of job control, re-raised fatal signals.
  if (kill(0, 0) != 0 || kill(getpid(), 0) != 0) return 16;
  kill(-getpid(), 0);  // its group, when it leads one
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGWINCH, &ignore, nullptr);
  if (raise(SIGWINCH) != 0) return 17;
  alarm(5);
  alarm(0);
  const timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 18;
  std::printf("allowed\n");
  return 0;
}

const std::map<std::string, void (*)()>& Forbidden() {
  static const std::map<std::string, void (*)()> calls = {
      {"execve", [] { execl("/bin/true", "true", nullptr); }},
      {"fork", [] { if (fork() == 0) _exit(0); }},
      {"vfork", [] { if (syscall(SYS_vfork) == 0) _exit(0); }},
      {"clone", [] { if (syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) == 0) _exit(0); }},
      {"clone3", [] {
         clone_args args{};
         args.exit_signal = SIGCHLD;
         if (syscall(SYS_clone3, &args, sizeof args) == 0) _exit(0);
       }},
      {"thread", [] {
         pthread_t thread;
         if (pthread_create(&thread, nullptr, Thread, nullptr) == 0) pthread_join(thread, nullptr);
       }},
      {"socket", [] { socket(AF_INET, SOCK_STREAM, 0); }},
      {"socketpair", [] {
         int pair[2];
         socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
       }},
      {"ptrace", [] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }},
      {"kill-parent", [] { kill(getppid(), 0); }},
      {"kill-everyone", [] { kill(-1, 0); }},
      {"kill-init", [] { kill(1, 0); }},
      {"tgkill-other", [] { syscall(SYS_tgkill, getppid(), getppid(), 0); }},
      {"open-to-write", [] { open("/dev/null", O_WRONLY); }},
      {"open-to-create", [] { open("/tmp/lantern-sandbox-probe-must-not-exist", O_RDONLY | O_CREAT, 0600); }},
      {"unlink", [] { unlink("/tmp/lantern-sandbox-probe-must-not-exist"); }},
      {"mkdir", [] { mkdir("/tmp/lantern-sandbox-probe-must-not-exist", 0700); }},
      {"mmap-executable", [] {
         mmap(nullptr, static_cast<std::size_t>(Page()), PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       }},
      {"mprotect-executable", [] {
         static char page[65536];
         auto* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(page) + 4095) & ~uintptr_t{4095});
         mprotect(aligned, 4096, PROT_READ | PROT_EXEC);
       }},
      {"setuid", [] { [[maybe_unused]] const int r = setuid(0); }},
      {"setrlimit", [] {
         rlimit limit{};
         getrlimit(RLIMIT_NOFILE, &limit);
         setrlimit(RLIMIT_NOFILE, &limit);
       }},
      {"ioctl-inject", [] {
         char c = 'x';
         ioctl(0, TIOCSTI, &c);
       }},
      {"prctl", [] { prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); }},
  };
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s allowed|list|CALL\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "list") {
    for (const auto& [call, run] : Forbidden()) std::printf("%s\n", call.c_str());
    return 0;
  }
  const auto found = Forbidden().find(name);
  if (name != "allowed" && found == Forbidden().end()) {
    std::fprintf(stderr, "%s: no such call\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!serve::EnterSessionSandbox(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  if (name == "allowed") return Allowed();
  found->second();
  std::printf("not stopped\n");
  return 1;
}
