#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serve/pty_child.h"
#include "serve/serve.h"
#include "serve/server.h"

namespace serve {
namespace {

constexpr int kUsageError = 2;
// The address cannot be had (in use, not this machine's, a port not the user's): sysexits'
// EX_UNAVAILABLE, which no fatal error's code shares.
constexpr int kCannotListen = 69;

// Standard input, output and error open, so no pty or socket is ever given one of their
// numbers (a server started with them closed would otherwise read from a visitor's pty).
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

// Two descriptors a session (its socket and its pty), more for the page's requests.
void RaiseDescriptorLimit(int sessions) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(sessions) * 2 + 512;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace


void PrintHelp(const char* name) {
  std::printf(
      "Usage: %s --serve [ADDR:]PORT [--max-sessions N] [--idle-timeout SECONDS]\n"
      "       [--tour [SECONDS]] [--record-dir DIR]\n"
      "Serves the presentation to web browsers: http://ADDR:PORT/ shows it in the page's\n"
      "terminal, with a program of its own for every visitor.\n"
      "\n"
      "  --serve [ADDR:]PORT    listen on this numeric address (default 127.0.0.1, the loopback:\n"
      "                         give 0.0.0.0 or [::] to be reached from other machines) and\n"
      "                         port (0: any free port, told on stderr)\n"
      "  --max-sessions N       at most N visitors at once (default 32); others are told to try\n"
      "                         again later\n"
      "  --idle-timeout SECONDS end a visitor's session after this long without a key\n"
      "                         (default 600)\n"
      "  --tour [SECONDS]       every session starts walking by itself, SECONDS (1-3600,\n"
      "                         default 8) at a stop, as --tour does; a key takes over\n"
      "  --record-dir DIR       record every session into DIR as an asciicast, one file a\n"
      "                         session named by its start (UTC) and a counter: everything the\n"
      "                         visitor saw, none of the keys (off by default)\n"
      "\n"
      "A line on stderr tells each connection and disconnection. Ctrl-C ends every session and\n"
      "the server. COUNTRY, when set for the server, is passed on to every session.\n",
      name);
}

int Main(int argc, const char* const* argv, const char* name) {
  const ServeOptions options = ParseServeOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", name, options.error.c_str(), name);
    return kUsageError;
  }
  if (options.help) {
    PrintHelp(name);
    return 0;
  }
  KeepStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);  // a visitor gone mid-write is an error code, not the server's end
  RaiseDescriptorLimit(options.maxSessions);

  Config config;
  config.options = options;
  config.limits.maxSessions = options.maxSessions;
  config.limits.idle = std::chrono::seconds(options.idleSeconds);
  // The program itself, whatever it was started as: each session runs the presentation.
  config.program = "/proc/self/exe";
  // The page's terminal has the PC's own sixteen colours as its theme: sessions send those, not
  // the nearest of a 256-colour cube.
  config.args = {name, "--palette", "terminal"};
  // A page at a booth shows the presentation walking by itself until the visitor's first key.
  if (options.tourSeconds > 0) config.args.insert(config.args.end(), {"--tour", std::to_string(options.tourSeconds)});
  config.env = SessionEnvironment(std::getenv("COUNTRY"));
  if (!options.recordDir.empty()) {
    // Checked once here, so a session is never started unable to record.
    if (access(options.recordDir.c_str(), W_OK | X_OK) != 0) {
      std::fprintf(stderr, "%s: cannot record into %s: %s\n", name, options.recordDir.c_str(), std::strerror(errno));
      return kUsageError;
    }
    config.recordDir = options.recordDir;
  }

  asio::io_context io(1);
  Server server(io, std::move(config));
  std::string error;
  if (!server.Listen(error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return kCannotListen;
  }
  server.Start();
  io.run();
  server.KillRemaining();
  return 0;
}

}  // namespace serve
