#include "serve/session_sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace serve {
namespace {

constexpr scmp_datum_t kLow32 = 0xffffffffu;

// A condition on argument `arg` (the library's SCMP_A* macros are C compound literals).
scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) { return {arg, op, a, b}; }

// The calls the program makes on its pty, with no argument worth a condition.
constexpr int kPlain[] = {
    // descriptors it has
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64), SCMP_SYS(lseek),
    SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(access), SCMP_SYS(faccessat),
    SCMP_SYS(faccessat2), SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(pipe2),
    // waiting
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(pselect6), SCMP_SYS(epoll_create1), SCMP_SYS(epoll_ctl),
    SCMP_SYS(epoll_wait), SCMP_SYS(epoll_pwait), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(futex), SCMP_SYS(restart_syscall),
    // signals and the deadline
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(alarm), SCMP_SYS(setitimer),
    // memory
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
    // who it is
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getpgrp), SCMP_SYS(getuid),
    SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getrlimit), SCMP_SYS(getrandom),
    // the end
    SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// What the program and the curses library ask of the terminal: its mode, its size, its
// foreground group, and to flush or drain what waits in it.
constexpr unsigned long kTerminalRequests[] = {TCGETS,    TCSETS,    TCSETSW, TCSETSF,
                                               TIOCGWINSZ, TIOCGPGRP, TCFLSH,  TCSBRK};

bool gInstalled = false;

// libseccomp, loaded by its soname when a session installs its filter (before the filter
// forbids mapping code): the presentation on a terminal maps none of it.
struct Seccomp {
  decltype(&seccomp_init) init = nullptr;
  decltype(&seccomp_rule_add) rule_add = nullptr;
  decltype(&seccomp_load) load = nullptr;
  decltype(&seccomp_release) release = nullptr;
};

const Seccomp* LoadSeccomp(std::string& error) {
  static Seccomp library;
  void* lib = dlopen(LANTERN_SECCOMP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    error = std::string("the system-call filter's library is missing (") + dlerror() + ")";
    return nullptr;
  }
  library.init = reinterpret_cast<decltype(&seccomp_init)>(dlsym(lib, "seccomp_init"));
  library.rule_add = reinterpret_cast<decltype(&seccomp_rule_add)>(dlsym(lib, "seccomp_rule_add"));
  library.load = reinterpret_cast<decltype(&seccomp_load)>(dlsym(lib, "seccomp_load"));
  library.release = reinterpret_cast<decltype(&seccomp_release)>(dlsym(lib, "seccomp_release"));
  if (!library.init || !library.rule_add || !library.load || !library.release) {
    error = "the system-call filter's library " LANTERN_SECCOMP_SONAME " lacks a call it needs";
    return nullptr;
  }
  return &library;
}

class Filter {
 public:
  explicit Filter(const Seccomp& lib) : lib_(lib), ctx_(lib.init(SCMP_ACT_KILL_PROCESS)) {}
  ~Filter() {
    if (ctx_ != nullptr) lib_.release(ctx_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool ok() const { return ctx_ != nullptr && failed_ == 0; }
  int failed() const { return failed_; }

  void Allow(int call) { Check(lib_.rule_add(ctx_, SCMP_ACT_ALLOW, call, 0)); }
  void Allow(int call, scmp_arg_cmp condition) { Check(lib_.rule_add(ctx_, SCMP_ACT_ALLOW, call, 1, condition)); }
  void Allow(int call, scmp_arg_cmp a, scmp_arg_cmp b) { Check(lib_.rule_add(ctx_, SCMP_ACT_ALLOW, call, 2, a, b)); }
  int Load() { return lib_.load(ctx_); }

 private:
  void Check(int result) {
    // A call this architecture does not have is no failure.
    if (result != 0 && result != -EDOM && failed_ == 0) failed_ = result;
  }
  const Seccomp& lib_;
  scmp_filter_ctx ctx_;
  int failed_ = 0;
};

}  // namespace

bool EnterSessionSandbox(std::string& error) {
  const Seccomp* lib = LoadSeccomp(error);
  if (lib == nullptr) return false;
  Filter filter(*lib);
  if (!filter.ok()) {
    error = "cannot make the system-call filter";
    return false;
  }
  for (const int call : kPlain) filter.Allow(call);

  // Memory, never executable: no code is added to the program once it runs.
  filter.Allow(SCMP_SYS(mmap), Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  filter.Allow(SCMP_SYS(mprotect), Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));

  // Files only to read them; the one to write is the unnamed temporary file that holds the
  // program's stderr while it runs.
  constexpr scmp_datum_t kOpenMask = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;
  for (const scmp_datum_t allowed : {scmp_datum_t{O_RDONLY}, scmp_datum_t{O_RDWR | __O_TMPFILE}}) {
    filter.Allow(SCMP_SYS(openat), Arg(2, SCMP_CMP_MASKED_EQ, kOpenMask, allowed));
    filter.Allow(SCMP_SYS(open), Arg(1, SCMP_CMP_MASKED_EQ, kOpenMask, allowed));
  }

  for (const unsigned long request : kTerminalRequests) {
    filter.Allow(SCMP_SYS(ioctl), Arg(1, SCMP_CMP_MASKED_EQ, kLow32, request));
  }

  // Signals to its own process group only: it leads it (0 is the caller's group), to itself,
  // and to its own threads (raise).
  const pid_t self = getpid();
  for (const pid_t target : {pid_t{0}, self, static_cast<pid_t>(-self)}) {
    filter.Allow(SCMP_SYS(kill), Arg(0, SCMP_CMP_MASKED_EQ, kLow32, static_cast<uint32_t>(target)));
  }
  filter.Allow(SCMP_SYS(tgkill), Arg(0, SCMP_CMP_MASKED_EQ, kLow32, static_cast<uint32_t>(self)));

  // Its limits may be read, never raised.
  filter.Allow(SCMP_SYS(prlimit64), Arg(0, SCMP_CMP_EQ, 0), Arg(2, SCMP_CMP_EQ, 0));

  if (!filter.ok()) {
    error = std::string("cannot make the system-call filter: ") + std::strerror(-filter.failed());
    return false;
  }
  if (const int loaded = filter.Load(); loaded != 0) {
    error = std::string("cannot install the system-call filter: ") + std::strerror(-loaded);
    return false;
  }
  gInstalled = true;
  return true;
}

}  // namespace serve

// The leak check a sanitizer build runs at exit stops the world with ptrace from a cloned
// task, which the filter forbids: a filtered session skips it (and only that).
#if defined(__SANITIZE_ADDRESS__)
#define LANTERN_LEAK_CHECK_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANTERN_LEAK_CHECK_HOOK 1
#endif
#endif
#ifdef LANTERN_LEAK_CHECK_HOOK
extern "C" int __lsan_is_turned_off() { return serve::gInstalled ? 1 : 0; }
#endif
