#include "serve/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "pc/tour.h"

namespace serve {
namespace {

// Limits that keep a typing slip from asking for something absurd.
constexpr int kMostSessions = 10000;
constexpr int kLongestIdle = 7 * 24 * 3600;

bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool IsAddress(const std::string& text, int family) {
  unsigned char buffer[16];
  return inet_pton(family, text.c_str(), buffer) == 1;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port) {
  std::string host = "127.0.0.1";
  std::string_view portText = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = std::string_view(text).substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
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
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string value = hasValue ? argv[i + 1] : "";
    long long number = 0;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--tour") {
      // As the program's own --tour: the seconds are optional, a next argument that starts
      // with a digit is taken for them.
      options.tourSeconds = pc::Tour::kDefaultSeconds;
      if (hasValue && value[0] >= '0' && value[0] <= '9') {
        if (ParseNumber(value, 1, pc::Tour::kMaxSeconds, number)) {
          options.tourSeconds = static_cast<int>(number);
        } else {
          options.error = "--tour takes whole seconds from 1 to " + std::to_string(pc::Tour::kMaxSeconds) +
                          ", not '" + value + "'";
        }
        ++i;
      }
    } else if (arg == "--serve" || arg == "--max-sessions" || arg == "--idle-timeout" || arg == "--record-dir") {
      if (!hasValue) {
        options.error = "option '" + std::string(arg) + "' needs a value";
      } else if (arg == "--serve") {
        if (haveAddress) {
          options.error = "--serve given twice";
        } else if (!ParseListenAddress(value, options.address, options.port)) {
          options.error = "'" + value + "' is not [ADDR:]PORT with a numeric address and a port up to 65535";
        }
        haveAddress = true;
      } else if (arg == "--record-dir") {
        options.recordDir = value;
        if (value.empty()) options.error = "--record-dir needs a folder";
      } else if (arg == "--max-sessions") {
        if (ParseNumber(value, 1, kMostSessions, number)) {
          options.maxSessions = static_cast<int>(number);
        } else {
          options.error = "--max-sessions takes a number from 1 to " + std::to_string(kMostSessions);
        }
      } else if (ParseNumber(value, 1, kLongestIdle, number)) {
        options.idleSeconds = static_cast<int>(number);
      } else {
        options.error = "--idle-timeout takes seconds from 1 to " + std::to_string(kLongestIdle);
      }
      ++i;
    } else {
      options.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                      std::string(arg) + "' with --serve";
    }
  }
  return options;
}

std::string RecordingPath(const std::string& dir, long long when, unsigned long long counter) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char name[64];
  std::strftime(name, sizeof name, "%Y%m%dT%H%M%SZ", &utc);
  char number[32];
  std::snprintf(number, sizeof number, "-%06llu.cast", counter);
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "lantern-" + name + number;
}

}  // namespace serve
