/*
 * Turns the server's command line into a ServeOptions, checking each value as it is read. The
 * parser walks the arguments once, left to right, and stops at the first one it cannot accept,
 * leaving a one-line complaint in the error field; the other fields may be partly filled by then,
 * so a caller has to look at error first. Small checkers for numbers, addresses and paths do the
 * judging and report only true or false, while the parser words the complaint. The naming of
 * recording files stands apart from this and uses none of the parsed state.
 */
#include "serve/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "pc/shown_text.h"
#include "pc/tour.h"
#include "serve/ids.h"
#include "serve/request_checks.h"

namespace serve {
namespace {

// Limits that keep a typing slip from asking for something absurd.
constexpr int kMostSessions = 10000;
// Also the upper bound of --resume-grace: 604800 seconds, a week.
constexpr int kLongestIdle = 7 * 24 * 3600;
// Shared by --request-timeout, --drain and --ping.
constexpr int kLongestRequest = 3600;
constexpr int kMostPerAddress = 10000;

// The whole text must be the number: "12x" fails because ptr stops before end, and a space or '+'
// in front fails as well. A number too large for long long comes back as an error code. value may
// have been written even when the result is false, so it is to be used only after true.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// The buffer has room for the 16 bytes of an IPv6 address; an IPv4 one fills 4. Only the verdict
// is kept, not the bytes.
bool IsAddress(const std::string& text, int family) {
  unsigned char buffer[16];
  return inet_pton(family, text.c_str(), buffer) == 1;
}

}  // namespace

bool BasePathAllowed(std::string_view path) {
  // "/" alone passes: it is both first and last character, and the loop over segments below is
  // then never entered.
  if (path.size() > 256 || path.empty() || path.front() != '/' || path.back() != '/') return false;
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/") !=
      std::string_view::npos) {
    return false;
  }
  // Each segment between two slashes.
  for (std::size_t at = 1; at < path.size();) {
    // A slash is always found, because the last character is known to be one. "/a/b/" yields "a"
    // and "b" and ends with at equal to the size; "/a//" yields an empty second segment and is
    // refused.
    const std::size_t slash = path.find('/', at);
    const std::string_view segment = path.substr(at, slash - at);
    if (segment.empty() || segment == "." || segment == "..") return false;
    at = slash + 1;
  }
  return true;
}

// address and port are written only on success, so a caller's defaults survive a refused text.
bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port) {
  std::string host = "127.0.0.1";
  std::string_view portText = text;
  // The last colon divides host from port, which leaves the colons of a bracketed address alone:
  // "[::1]:8080" splits into "[::1]" and "8080". A bare "::1" splits into ":" and "1", and ":" is
  // no IPv4 address. With no colon the whole text is the port and the host stays the loopback.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = std::string_view(text).substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      // The brackets are dropped for good: the address handed back is "::1", not "[::1]".
      host = host.substr(1, host.size() - 2);
      if (!IsAddress(host, AF_INET6)) return false;
    } else if (host == "localhost") {
      host = "127.0.0.1";
    } else if (!IsAddress(host, AF_INET)) {
      return false;  // names are not looked up; a bare IPv6 address needs its brackets
    }
  }
  long long value = 0;
  if (!ParseNumber(portText, 0, 65535, value)) return false;
  address = host;
  port = static_cast<uint16_t>(value);
  return true;
}

ServeOptions ParseServeOptions(int argc, const char* const* argv) {
  ServeOptions options;
  bool haveAddress = false;
  // A whole number in its range, or the complaint.
  auto number = [&](std::string_view option, const std::string& value, long long low, long long high,
                    const char* unit, int& into) {
    long long parsed = 0;
    if (ParseNumber(value, low, high, parsed)) {
      // The cast loses nothing, as the upper bounds passed below all fit an int.
      into = static_cast<int>(parsed);
    } else {
      options.error = std::string(option) + " takes " + unit + " from " + std::to_string(low) + " to " +
                      std::to_string(high);
    }
  };
  // The condition on error is what ends the parsing after a complaint, so a later argument cannot
  // overwrite the first one.
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a mistake after --help is still reported in error.
      options.help = true;
      continue;
    }
    if (arg == "--tour") {
      // As the program's own --tour: the seconds are optional, a next argument that starts
      // with a digit is taken for them.
      options.tourSeconds = pc::Tour::kDefaultSeconds;
      // Only a digit makes the next argument the seconds. In "--tour --serve 8080" the default
      // holds and --serve is read on its own; in "--tour 0" the 0 is taken and then refused, being
      // below 1.
      if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        const std::string value = argv[++i];
        long long parsed = 0;
        if (ParseNumber(value, 1, pc::Tour::kMaxSeconds, parsed)) {
          options.tourSeconds = static_cast<int>(parsed);
        } else {
          options.error = "--tour takes whole seconds from 1 to " + std::to_string(pc::Tour::kMaxSeconds) +
                          ", not '" + pc::ShownText(value) + "'";
        }
      }
      continue;
    }
    // Each name here needs its own branch in the chain below, except --session-user, which the
    // final else handles: a name added only to this list would have its value taken for a user
    // name.
    static constexpr std::string_view kWithValue[] = {
        "--serve",      "--max-sessions",         "--idle-timeout", "--request-timeout", "--max-pending-per-address",
        "--handshake-rate", "--trust-proxy",      "--session-user", "--record-dir", "--base-path", "--ping", "--max-per-address", "--origin", "--drain", "--metrics", "--instance",
        "--resume-grace", "--max-followers"};
    // Comes before the value is fetched, so an unknown option at the end of the line is called
    // unknown and not short of a value.
    if (std::find(std::begin(kWithValue), std::end(kWithValue), arg) == std::end(kWithValue)) {
      // A lone "-" is counted as an argument, not as an option.
      options.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                      pc::ShownText(arg) + "' with --serve";
      break;
    }
    if (i + 1 >= argc) {
      options.error = "option '" + pc::ShownText(arg) + "' needs a value";
      break;
    }
    // The next argument is taken whatever it looks like, a leading '-' included; the option's own
    // check decides on it.
    const std::string value = argv[++i];
    if (arg == "--serve") {
      // A second --serve is an error. For the other options with a single value the last one wins,
      // while --origin and --trust-proxy add to their lists.
      if (haveAddress) {
        options.error = "--serve given twice";
      } else if (!ParseListenAddress(value, options.address, options.port)) {
        options.error = "'" + pc::ShownText(value) + "' is not [ADDR:]PORT with a numeric address and a port up to 65535";
      }
      haveAddress = true;
    } else if (arg == "--max-sessions") {
      number(arg, value, 1, kMostSessions, "a number", options.maxSessions);
    } else if (arg == "--idle-timeout") {
      number(arg, value, 1, kLongestIdle, "seconds", options.idleSeconds);
    } else if (arg == "--request-timeout") {
      number(arg, value, 1, kLongestRequest, "seconds", options.requestSeconds);
    } else if (arg == "--max-pending-per-address") {
      number(arg, value, 1, kMostPerAddress, "a number", options.pendingPerAddress);
      // Records that the figure was given, even if it equals the default: a default spares the
      // loopback address, a given figure does not.
      options.pendingGiven = true;
    } else if (arg == "--handshake-rate") {
      number(arg, value, 1, kMostPerAddress, "a number", options.handshakeRate);
      options.rateGiven = true;
    } else if (arg == "--resume-grace") {
      // Zero is allowed here, unlike for the time-outs above, because it turns the waiting off.
      number(arg, value, 0, kLongestIdle, "seconds", options.resumeGraceSeconds);
    } else if (arg == "--max-followers") {
      number(arg, value, 0, kMostSessions, "a number", options.maxFollowers);
    } else if (arg == "--max-per-address") {
      number(arg, value, 1, kMostPerAddress, "a number", options.sessionsPerAddress);
      options.sessionsPerAddressGiven = true;
    } else if (arg == "--origin") {
      // The normal form serves only as a test; the text is stored as it was typed.
      if (NormalOrigin(value).empty()) {
        options.error = "--origin takes an origin such as https://example.org or http://192.0.2.7:8080, not '" +
                        pc::ShownText(value) + "'";
      } else {
        options.origins.push_back(value);
      }
    } else if (arg == "--drain") {
      number(arg, value, 0, kLongestRequest, "seconds", options.drainSeconds);
    } else if (arg == "--metrics") {
      if (!ParseListenAddress(value, options.metricsAddress, options.metricsPort)) {
        options.error = "--metrics takes [ADDR:]PORT with a numeric address, not '" + pc::ShownText(value) + "'";
      }
    } else if (arg == "--instance") {
      if (InstanceNameAllowed(value)) {
        options.instance = value;
      } else {
        options.error = "--instance takes a name of 1 to 32 lower-case letters, digits and '-', not '" +
                        pc::ShownText(value) + "'";
      }
    } else if (arg == "--ping") {
      number(arg, value, 0, kLongestRequest, "seconds", options.pingSeconds);
    } else if (arg == "--record-dir") {
      options.recordDir = value;
      if (value.empty()) options.error = "--record-dir needs a folder";
    } else if (arg == "--base-path") {
      if (BasePathAllowed(value)) {
        options.basePath = value;
      } else {
        options.error = "--base-path takes a path that starts and ends with '/', of letters, digits and "
                        "'-._~' between them, not '" + value + "'";
      }
    } else if (arg == "--trust-proxy") {
      // Parsed only to see that it is valid; the list keeps the text.
      if (Network::Parse(value)) {
        options.trustedProxies.push_back(value);
      } else {
        options.error = "--trust-proxy takes a numeric address or ADDR/BITS, not '" + pc::ShownText(value) + "'";
      }
    } else {
      // What is left is --session-user: 1 to 32 characters from the set, not starting with '-'.
      // The form alone is judged here, not whether such a user exists.
      const bool name = !value.empty() && value.size() <= 32 &&
                        value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
                            std::string::npos && value[0] != '-';
      if (name) {
        options.sessionUser = value;
      } else {
        options.error = "--session-user takes a user name, not '" + pc::ShownText(value) + "'";
      }
    }
  }
  // The figures never go out on the visitors' listener.
  if (options.error.empty() && !options.metricsAddress.empty() && options.metricsPort != 0 &&
      options.metricsPort == options.port && options.metricsAddress == options.address) {
    // Tested after the loop, so the order of --serve and --metrics does not matter. Port 0 is
    // exempt, as each listener then gets a free port of its own.
    options.error = "--metrics needs an address or port of its own, not the one --serve listens on";
  }
  return options;
}

// when is in seconds since the epoch. An empty dir gives a bare file name, and a dir that already
// ends in '/' gets no second one.
std::string RecordingPath(const std::string& dir, long long when, unsigned long long counter) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm utc{};
  // Fills a local struct, where gmtime would use storage shared by the whole process.
  gmtime_r(&t, &utc);
  char name[64];
  std::strftime(name, sizeof name, "%Y%m%dT%H%M%SZ", &utc);
  char number[32];
  // Padded to six digits, so names sort by counter within one second: 7 becomes "-000007.cast". A
  // larger counter just grows wider, and even 20 digits fit the buffer.
  std::snprintf(number, sizeof number, "-%06llu.cast", counter);
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "lantern-" + name + number;
}

}  // namespace serve
