/*
 * Judges single pieces of a request as text and keeps no state between calls; the one thing that
 * is filled and then read again is a PublicOrigins, through Add before HostAllowed and
 * OriginAllowed. Host and origin checks reduce their input to a bare name or a normal origin and
 * compare that. Address checks go through AddressBytes, which turns either IP family into 16
 * bytes, so networks and clients are compared as bits and not as spelling. Bad input comes back as
 * an empty string, nullopt or false, or leaves a default standing.
 */
#include "serve/request_checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace serve {
namespace {

// Folds only A to Z, so the result does not depend on the locale, and bytes outside ASCII must
// match exactly.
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
  // from_chars takes no sign and no leading blank for an unsigned type, so "-5" stops at once and
  // yields 0. On overflow it still moves past all the digits, which is why the end is tested
  // before the error: a very long number is clamped to high, while "12a" is refused. With high
  // 500, "600" gives 500 and "0" gives 0, which callers read as no number.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ptr != end) return 0;
  if (ec == std::errc::result_out_of_range || value > high) return high;
  if (ec != std::errc()) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

// The result is a view into host and lives no longer than it. In brackets the colons belong to the
// address, so the port is cut at the first colon only when there are none. An unclosed bracket
// gives an empty name, which matches no loopback name.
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

std::string NormalOrigin(std::string_view url) {
  std::string text;
  for (const char c : url) text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  std::string_view rest = text;
  std::string scheme;
  for (std::string_view known : {"http://", "https://"}) {
    if (rest.substr(0, known.size()) == known) scheme = known;
  }
  if (scheme.empty()) return {};
  rest.remove_prefix(scheme.size());
  // Just one slash is dropped. A longer path keeps its slash and then fails the character check of
  // the name or the end check of the port.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // A name, an IPv4 address or an IPv6 one in brackets, and a port.
  std::string_view name = rest, port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return {};
    name = rest.substr(0, close + 1);
    port = rest.substr(close + 1);
    unsigned char v6[16];
    if (inet_pton(AF_INET6, std::string(name.substr(1, name.size() - 2)).c_str(), v6) != 1) return {};
  } else {
    const std::size_t colon = rest.find(':');
    name = rest.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    if (name.empty() || name.size() > 253 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string_view::npos) {
      return {};
    }
  }
  // The port text still holds its separator, so the digits start at the second character. Port 0
  // and anything above 65535 are refused.
  if (!port.empty()) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(port.data() + 1, port.data() + port.size(), value);
    if (port.size() < 2 || ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
      return {};
    }
    // A browser leaves out the scheme's own port.
    if ((scheme == "http://" && value == 80) || (scheme == "https://" && value == 443)) port = {};
  }
  return scheme + std::string(name) + std::string(port);
}

bool PublicOrigins::Add(std::string_view url) {
  const std::string origin = NormalOrigin(url);
  if (origin.empty()) return false;
  origins.push_back(origin);
  hosts.emplace_back(HostName(std::string_view(origin).substr(origin.find("//") + 2)));
  return true;
}

// The port is ignored, since only the name shows whether a page has rebound its own name. The name
// test applies only to a loopback listener; otherwise any Host that is not empty passes.
bool HostAllowed(std::string_view host, bool listeningOnLoopback, const PublicOrigins& origins) {
  if (host.empty()) return false;  // HTTP/1.1 requires it
  if (!listeningOnLoopback) return true;
  const std::string_view name = HostName(host);
  if (IsLoopbackName(name)) return true;
  return std::any_of(origins.hosts.begin(), origins.hosts.end(),
                     [&](const std::string& known) { return EqualsNoCase(known, name); });
}

bool OriginAllowed(std::string_view origin, std::string_view host, const PublicOrigins& origins) {
  if (!origins.origins.empty() && !origin.empty()) {
    const std::string normal = NormalOrigin(origin);
    if (!normal.empty() && std::find(origins.origins.begin(), origins.origins.end(), normal) != origins.origins.end()) {
      return true;
    }
  }
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() && EqualsNoCase(origin.substr(0, scheme.size()), scheme) &&
        EqualsNoCase(origin.substr(scheme.size()), host)) {
      return true;
    }
  }
  return false;
}

// Splits at the first question mark; later ones stay in the query. Both parts are views into
// target.
Target SplitTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

// Unknown keys and pairs without "=" are skipped. A value that ClampedNumber turns into 0 leaves
// the size as it was, so "cols=1000&rows=abc" gives 500 x 25, and of several valid values the last
// one wins.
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

namespace {

// The 16 bytes of an address (IPv4 as mapped into IPv6), and whether it is IPv4.
bool AddressBytes(std::string_view text, std::array<unsigned char, 16>& bytes, bool& v4) {
  // Bounds the copy made below; no numeric address is this long.
  if (text.empty() || text.size() > 64) return false;
  const std::string copy(text);
  unsigned char four[4];
  if (inet_pton(AF_INET, copy.c_str(), four) == 1) {
    bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, four[0], four[1], four[2], four[3]};
    v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return false;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  v4 = std::equal(kMapped, kMapped + 12, bytes.begin());
  return true;
}

// "[::1]:80" -> "::1", "192.0.2.7:80" -> "192.0.2.7"; anything else as it is.
std::string_view WithoutPort(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    return close == std::string_view::npos ? std::string_view() : text.substr(1, close - 1);
  }
  const std::size_t colon = text.find(':');
  // Exactly one colon means IPv4 with a port. Two or more mean a bare IPv6 address, where the last
  // group cannot be told from a port.
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    return text.substr(0, colon);
  }
  return text;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool TransferEncodingAllowed(std::string_view value) { return EqualsNoCase(Trimmed(value), "chunked"); }

// Leaves out 1005, 1006 and 1015, which only report a condition locally and must not be sent in a
// close frame, along with the other codes between the ranges.
bool CloseCodeAllowed(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::optional<Network> Network::Parse(std::string_view text) {
  Network network;
  const std::size_t slash = text.find('/');
  if (!AddressBytes(text.substr(0, slash), network.bytes_, network.v4_)) return std::nullopt;
  const int most = network.v4_ ? 32 : 128;
  network.bits_ = most;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    int value = -1;
    const auto [ptr, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), value);
    if (bits.empty() || ec != std::errc() || ptr != bits.data() + bits.size() || value < 0 || value > most) {
      return std::nullopt;
    }
    network.bits_ = value;
  }
  return network;
}

bool Network::Contains(std::string_view address) const {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
  if (!AddressBytes(address, bytes, v4) || v4 != v4_) return false;
  const int skip = v4_ ? 96 : 0;  // an IPv4 network's bits count from the IPv4 part
  for (int bit = 0; bit < bits_; ++bit) {
    const int at = skip + bit;
    const unsigned mask = 0x80u >> (at % 8);
    if ((bytes[static_cast<std::size_t>(at / 8)] & mask) != (bytes_[static_cast<std::size_t>(at / 8)] & mask)) {
      return false;
    }
  }
  return true;
}

std::string NormalAddress(std::string_view text) {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
  if (!AddressBytes(WithoutPort(Trimmed(text)), bytes, v4)) return {};
  char out[INET6_ADDRSTRLEN];
  if (v4) {
    inet_ntop(AF_INET, bytes.data() + 12, out, sizeof out);
  } else {
    inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
  }
  return out;
}

bool IsTrusted(std::string_view address, const std::vector<Network>& trusted) {
  for (const Network& network : trusted) {
    if (network.Contains(address)) return true;
  }
  return false;
}

std::string ClientAddress(std::string_view peer, std::string_view forwardedFor, const std::vector<Network>& trusted) {
  std::string client = NormalAddress(peer);
  if (client.empty() || !IsTrusted(client, trusted)) return client;
  // From the nearest hop outwards; every proxy appends the address it saw.
  while (!forwardedFor.empty()) {
    const std::size_t comma = forwardedFor.rfind(',');
    const std::string_view entry = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    // Empty list elements, as in "a,,b", are no hop and do not end the walk.
    if (Trimmed(entry).empty()) continue;
    const std::string address = NormalAddress(entry);
    if (address.empty()) return client;
    client = address;
    if (!IsTrusted(address, trusted)) return client;
  }
  return client;
}

// Writes size only when both numbers are good, so a refused message leaves the caller's size
// alone. Large numbers are clamped, but "size 80 25 1" fails, as the rows text is then "25 1".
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
