#include "serve/pty_child.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace serve {
namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Limit(int resource, uint64_t soft, uint64_t hard) {
  if (soft == 0) return;
  const struct rlimit limit = {static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
  if (setrlimit(resource, &limit) != 0) _exit(126);
}

// The bounding set emptied, so that nothing the program runs could gain a capability; the
// server drops it as root, while it still has CAP_SETPCAP.
void DropBoundingSet() {
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      if (errno == EINVAL) break;  // past the last capability this kernel has
      _exit(126);
    }
  }
}

// Whatever capabilities are left (a server of another user may have some) go too: the
// effective, permitted, inheritable and ambient sets.
void DropCapabilities() {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2] = {};
  if (syscall(SYS_capset, &header, none) != 0) _exit(126);
}

// Between fork and exec: async-signal-safe calls only. Every signal is blocked on entry, so
// none reaches a handler of the server's in here: the server's handlers write to descriptors
// it shares with the child.
[[noreturn]] void RunChild(int slave, pid_t server, const SpawnRequest& request, char* const* argv,
                           char* const* envp) {
  // An ignored signal stays ignored across exec, and a caught one must not run here: the
  // program starts with every signal at its default.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) _exit(126);
  for (int fd = 0; fd <= 2; ++fd) {
    if (dup2(slave, fd) < 0) _exit(126);
  }
  // Its side channel as descriptor 3, kept across exec.
  unsigned firstClosed = 3;
  if (request.eventsFd >= 0) {
    if (request.eventsFd == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(request.eventsFd, 3) < 0) _exit(126);
    firstClosed = 4;
  }
  // Nothing else of the server's reaches the program: not its sockets, not other visitors' ptys.
  if (syscall(SYS_close_range, firstClosed, ~0U, 0U) != 0) {
    for (int fd = static_cast<int>(firstClosed); fd < 65536; ++fd) close(fd);
  }
  const SessionLimits& limits = request.limits;
  Limit(RLIMIT_NOFILE, limits.openFiles, limits.openFiles);
  Limit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 5);
  Limit(RLIMIT_AS, limits.addressSpace, limits.addressSpace);
  const struct rlimit noCore = {0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
  // The program is opened while the server's user may still reach it through its folders.
  const int program = open(request.path.c_str(), O_PATH | O_CLOEXEC);
  const SessionIdentity& who = request.identity;
  if (who.switchUser) {
    DropBoundingSet();
    if (setgroups(0, nullptr) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
        setresuid(who.uid, who.uid, who.uid) != 0) {
      _exit(126);
    }
  }
  DropCapabilities();
  // Hung up if the server itself dies, as a terminal's programs are when it closes. Set after
  // the change of user, which clears it.
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (getppid() != server) _exit(1);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
  // A hang-up sent meanwhile is delivered here, at its default: the child ends.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (program >= 0) {
    syscall(SYS_execveat, program, "", argv, envp, AT_EMPTY_PATH);
  } else {
    execve(request.path.c_str(), argv, envp);
  }
  WriteAll(2, "The presentation could not be started.\n");
  _exit(127);
}

}  // namespace

bool SpawnOnPty(const SpawnRequest& request, PtyChild& child, std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = Reason("no pseudo-terminal");
    return false;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    error = Reason("pseudo-terminal not usable");
    close(master);
    return false;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = Reason("pseudo-terminal not usable");
    close(master);
    return false;
  }
  SetWindowSize(master, request.cols, request.rows);

  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = request.env;
  if (request.eventsFd >= 0) env.push_back("LANTERN_EVENTS_FD=3");
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t server = getpid();

  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) RunChild(slave, server, request, argv.data(), envp.data());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    error = Reason("cannot start a process");
    close(slave);
    close(master);
    return false;
  }
  close(slave);
  const int flags = fcntl(master, F_GETFL);
  if (flags >= 0) fcntl(master, F_SETFL, flags | O_NONBLOCK);
  child.pid = pid;
  child.master = master;
  return true;
}

uint64_t SessionAddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
  return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 0;
#else
  return uint64_t{256} << 20;
#endif
#else
  return uint64_t{256} << 20;
#endif
}

bool SetWindowSize(int master, uint16_t cols, uint16_t rows) {
  struct winsize size {};
  size.ws_col = cols;
  size.ws_row = rows;
  return ioctl(master, TIOCSWINSZ, &size) == 0;
}

std::vector<std::string> SessionEnvironment(const char* country) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "PATH=/usr/bin:/bin", "HOME=/"};
  if (country != nullptr) {
    const std::size_t length = std::strlen(country);
    bool digits = length >= 1 && length <= 3;
    for (std::size_t i = 0; i < length && digits; ++i) digits = country[i] >= '0' && country[i] <= '9';
    if (digits) env.push_back(std::string("COUNTRY=") + country);
  }
  return env;
}

}  // namespace serve
