#include "serve/request_checks.h"

#include <arpa/inet.h>

#include <charconv>
#include <string>

namespace serve {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A number from 1 to high, clamped to high; 0 when the text is not a number.
uint16_t ClampedNumber(std::string_view text, uint16_t high) {
  unsigned long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ptr != end) return 0;
  if (ec == std::errc::result_out_of_range || value > high) return high;
  if (ec != std::errc()) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string_view HostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  }
  const std::size_t colon = host.find(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool IsLoopbackName(std::string_view name) {
  if (EqualsNoCase(name, "localhost")) return true;
  const std::string text(name);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    for (int i = 0; i < 15; ++i) {
      if (v6[i] != 0) return false;
    }
    return v6[15] == 1;
  }
  return false;
}

bool HostAllowed(std::string_view host, bool listeningOnLoopback) {
  if (host.empty()) return false;  // HTTP/1.1 requires it
  return !listeningOnLoopback || IsLoopbackName(HostName(host));
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() && EqualsNoCase(origin.substr(0, scheme.size()), scheme) &&
        EqualsNoCase(origin.substr(scheme.size()), host)) {
      return true;
    }
  }
  return false;
}

Target SplitTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

WindowSize ParseWindowQuery(std::string_view query) {
  WindowSize size;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (key == "cols") {
      if (const uint16_t n = ClampedNumber(value, kMaxCols); n != 0) size.cols = n;
    } else if (key == "rows") {
      if (const uint16_t n = ClampedNumber(value, kMaxRows); n != 0) size.rows = n;
    }
  }
  return size;
}

bool ParseSizeMessage(std::string_view message, WindowSize& size) {
  constexpr std::string_view kPrefix = "size ";
  if (message.substr(0, kPrefix.size()) != kPrefix) return false;
  message.remove_prefix(kPrefix.size());
  const std::size_t space = message.find(' ');
  if (space == std::string_view::npos) return false;
  const uint16_t cols = ClampedNumber(message.substr(0, space), kMaxCols);
  const uint16_t rows = ClampedNumber(message.substr(space + 1), kMaxRows);
  if (cols == 0 || rows == 0) return false;
  size = {cols, rows};
  return true;
}

}  // namespace serve
