// A visitor's program: a process of its own on a new pseudo-terminal, started with a fixed
// argument list and a fixed environment, leader of its own session and process group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace serve {

// Whom a session's program runs as. A server started as root gives its sessions another
// user, and no capability even in its bounding set; any other server's sessions keep its user
// (they lose what capabilities it has).
struct SessionIdentity {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Resource limits of the program, per process; 0: left as the server has it.
struct SessionLimits {
  uint64_t openFiles = 64;
  uint64_t cpuSeconds = 300;  // then SIGXCPU, and SIGKILL five seconds on
  uint64_t addressSpace = 0;  // bytes
};

// The address space a session's program is given where it can be limited: not in a build
// with the address sanitizer, whose shadow memory is terabytes of address space.
uint64_t SessionAddressSpace();

struct SpawnRequest {
  std::string path;                  // the program, run as it is: no shell, no search
  std::vector<std::string> args;     // args[0] is the name the program is given
  std::vector<std::string> env;      // "NAME=value", the whole environment
  uint16_t cols = 80;
  uint16_t rows = 25;
  SessionIdentity identity;
  SessionLimits limits;
  // The program's end of its side channel, given to it as descriptor 3 and named in
  // LANTERN_EVENTS_FD; none when negative.
  int eventsFd = -1;
};

struct PtyChild {
  pid_t pid = -1;   // also the process group to signal
  int master = -1;  // the terminal's side, close-on-exec; the caller owns it
};

// Starts the program on its own pty at the given size. The child has the pty as its
// controlling terminal and standard input, output and error, no other descriptor, every
// signal at its default (and descriptor 3 when the request has a side channel), no new privileges, no capabilities, its identity and its limits, no
// core dumps, and it is hung up when the server dies. False with a reason when the pty or the
// process cannot be made; a failed exec shows on the pty and ends the child with 127, a
// failure to take the identity or the limits with 126.
bool SpawnOnPty(const SpawnRequest& request, PtyChild& child, std::string& error);

// The window size, as a terminal emulator sets it; the program gets SIGWINCH.
bool SetWindowSize(int master, uint16_t cols, uint16_t rows);

// The environment of every session: a terminal type the page's emulator answers to, a UTF-8
// locale, and the operator's COUNTRY when it is set (one to three digits).
std::vector<std::string> SessionEnvironment(const char* country);

}  // namespace serve
