#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "serve/metrics_listener.h"
#include "serve/mirror.h"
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

// The limit on open files raised as far as the plan wants and the hard limit allows; the plan
// then fits in what there is.
DescriptorPlan PlanOpenFiles(int sessions, int wantedPending) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit = {1024, 1024};
  const DescriptorPlan ideal = PlanDescriptors(1L << 30, sessions, wantedPending);
  const rlim_t wanted = static_cast<rlim_t>(ideal.total);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const long have = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1UL << 30) ? 1L << 30
                                                                                     : static_cast<long>(limit.rlim_cur);
  return PlanDescriptors(have, sessions, wantedPending);
}

// Whom the sessions run as: a root server's as the session user (never root), any other
// server's as itself. False with the complaint.
bool SessionUser(const ServeOptions& options, SessionIdentity& identity, std::string& said, std::string& error) {
  if (geteuid() != 0) {
    if (!options.sessionUser.empty()) {
      error = "--session-user needs a server started as root; sessions run as the server's user";
      return false;
    }
    said = "sessions run as the server's user (uid " + std::to_string(geteuid()) + ")";
    return true;
  }
  const std::string name = options.sessionUser.empty() ? "nobody" : options.sessionUser;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    error = "there is no user '" + name + "' for the sessions (--session-user)";
    return false;
  }
  if (found->pw_uid == 0 || found->pw_gid == 0) {
    error = "sessions cannot run as '" + name + "', which has root's user or group (--session-user)";
    return false;
  }
  identity = {true, found->pw_uid, found->pw_gid};
  said = "sessions run as " + name + " (uid " + std::to_string(found->pw_uid) + ")";
  return true;
}

}  // namespace


int Main(int argc, const char* const* argv, const char* name, const std::string& program) {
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
  // Every session's screen is mirrored: without the library there is no server.
  if (std::string missing; !LoadMirrorLibrary(missing)) {
    std::fprintf(stderr, "%s: %s\n", name, missing.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);  // a visitor gone mid-write is an error code, not the server's end

  Config config;
  config.options = options;
  config.limits.maxSessions = options.maxSessions;
  config.limits.idle = std::chrono::seconds(options.idleSeconds);
  config.limits.requestTimeout = std::chrono::seconds(options.requestSeconds);
  config.limits.resumeGrace = std::chrono::seconds(options.resumeGraceSeconds);
  config.limits.maxFollowers = options.maxFollowers;
  config.limits.ping = std::chrono::seconds(options.pingSeconds);
  config.limits.drain = std::chrono::seconds(options.drainSeconds);
  config.sessionsPerAddress = options.sessionsPerAddress;
  for (const std::string& origin : options.origins) config.origins.Add(origin);
  config.loopbackSharesExempt = !options.sessionsPerAddressGiven;
  std::string who, error;
  if (!SessionUser(options, config.identity, who, error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return kUsageError;
  }
  config.sessionLimits.addressSpace = SessionAddressSpace();
  const DescriptorPlan plan = PlanOpenFiles(options.maxSessions, config.connections.maxPending);
  if (!plan.enough) {
    std::fprintf(stderr, "%s: %ld open files are too few for %d sessions (raise the limit, ulimit -n, or lower "
                         "--max-sessions)\n",
                 name, plan.limit, options.maxSessions);
    return kCannotListen;
  }
  ConnectionLimits& connections = config.connections;
  connections.maxPending = plan.pending;
  connections.pendingPerAddress = options.pendingPerAddress;
  connections.handshakesPerSecond = options.handshakeRate;
  connections.loopbackPendingExempt = !options.pendingGiven;
  connections.loopbackHandshakesExempt = !options.rateGiven;
  for (const std::string& proxy : options.trustedProxies) connections.trustedProxies.push_back(*Network::Parse(proxy));
  // Each session runs the presentation, and installs its system-call filter first. The page's
  // terminal has the PC's own sixteen colours as its theme: sessions send those, not the
  // nearest of a 256-colour cube.
  config.program = program;
  config.args = {name, kSessionSandboxArgument, "--palette", "terminal"};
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
  if (!server.Listen(error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return kCannotListen;
  }
  server.Log("open files: at most " + std::to_string(plan.total) + " of " + std::to_string(plan.limit) + " (" +
             std::to_string(plan.pending) + " connections not yet a session, " +
             std::to_string(kDescriptorsPerSession) + " for each of " +
             std::to_string(plan.sessions) + " sessions, " + std::to_string(plan.own) + " the server's own)");
  server.Log(who);
  std::optional<MetricsListener> metrics;
  if (!options.metricsAddress.empty()) {
    metrics.emplace(io, [&server] { return server.RenderMetrics(); }, server.config().limits.requestTimeout);
    if (!metrics->Listen(options.metricsAddress, options.metricsPort, error)) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return kCannotListen;
    }
    server.Log("metrics at " + metrics->where());
  }
  server.Start();
  io.run();
  server.KillRemaining();
  return 0;
}

}  // namespace serve
