// The command line of the server: lantern --serve [ADDR:]PORT [--max-sessions N]
// [--idle-timeout SECONDS].
#pragma once

#include <cstdint>
#include <string>

namespace serve {

struct ServeOptions {
  std::string address = "127.0.0.1";  // a numeric IPv4 or IPv6 address
  uint16_t port = 0;                  // 0: any free port, told on stderr
  int maxSessions = 32;
  int idleSeconds = 600;  // a session without input for this long is ended
  bool help = false;
  std::string error;  // not empty: the one-line complaint about the command line
};

// True when the command line asks for the server: --serve anywhere in it.
bool ServeRequested(int argc, const char* const* argv);

ServeOptions ParseServeOptions(int argc, const char* const* argv);

// "[ADDR:]PORT" as given to --serve; false when it is not one. IPv6 addresses come in brackets
// ("[::1]:8080"); "localhost" stands for 127.0.0.1. No name is looked up.
bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port);

}  // namespace serve
