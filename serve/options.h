// The command line of the server: lantern --serve [ADDR:]PORT and its options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

struct ServeOptions {
  std::string address = "127.0.0.1";  // a numeric IPv4 or IPv6 address
  uint16_t port = 0;                  // 0: any free port, told on stderr
  int maxSessions = 32;
  int idleSeconds = 600;  // a session without input for this long is ended
  int tourSeconds = 0;    // every session starts touring, this long at a stop; 0: no tour
  std::string recordDir;  // --record-dir: each session recorded there as an asciicast; empty: none
  int requestSeconds = 30;  // a connection gets this long for each request it sends
  // Per client address: connections not (yet) a session, and WebSocket handshakes a second.
  // Where one is not given, its default holds for every address but the loopback's.
  int pendingPerAddress = 32;
  int handshakeRate = 8;
  int sessionsPerAddress = 4;  // --max-per-address: sessions at once from one client address
  bool sessionsPerAddressGiven = false;
  bool pendingGiven = false;
  bool rateGiven = false;
  std::vector<std::string> trustedProxies;  // --trust-proxy, as given (ADDR or ADDR/BITS)
  std::string sessionUser;                  // --session-user; empty: not given
  int resumeGraceSeconds = 300;  // a program waits this long for its page to come back; 0: not at all
  int maxFollowers = 100;        // --max-followers: of one session
  std::vector<std::string> origins;  // --origin, as given
  std::string metricsAddress;  // --metrics: where the figures are served; empty: nowhere
  uint16_t metricsPort = 0;
  std::string instance;  // --instance: the name at the front of the IDs handed out; empty: none
  int drainSeconds = 10;  // --drain: from SIGTERM to the end of the sessions
  int pingSeconds = 15;  // --ping: a WebSocket ping to every session this often; 0: none
  std::string basePath = "/";  // --base-path: the page, its assets and its WebSocket live under it
  bool help = false;
  std::string error;  // not empty: the one-line complaint about the command line
};

// True when the command line asks for the server: --serve anywhere in it. Inline, so that a
// start without it runs none of the server's code.
inline bool ServeRequested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--serve") return true;
  }
  return false;
}

ServeOptions ParseServeOptions(int argc, const char* const* argv);

// The recording of the counter-th session started at `when`, in dir: named by the time (UTC)
// and the counter, never by anything a visitor could be told or could guess a session by.
std::string RecordingPath(const std::string& dir, long long when, unsigned long long counter);

// A path the server can live under: "/" or "/a/b/", of URL-safe characters, no empty, "." or
// ".." segment, so that it is taken by a browser and a proxy as it is written.
bool BasePathAllowed(std::string_view path);

// "[ADDR:]PORT" as given to --serve; false when it is not one. IPv6 addresses come in brackets
// ("[::1]:8080"); "localhost" stands for 127.0.0.1. No name is looked up.
bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port);

}  // namespace serve
