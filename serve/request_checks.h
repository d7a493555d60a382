// What the server checks in a request before it answers: the Host it was addressed to, the
// Origin of a page that opens a session, the path, the body's framing, the window size a
// session starts at, the close code a visitor ends with, and which client a request is from.
// Plain functions over the header texts, so each rule is tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The name part of a Host header ("127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1").
std::string_view HostName(std::string_view host);

// localhost, 127.0.0.0/8 and ::1.
bool IsLoopbackName(std::string_view name);

// The public origins a reverse proxy serves the page at (--origin), as the browser sends them
// in Origin: "https://example.org", "http://192.0.2.7:8080", the scheme and name in lower case,
// no default port, no path.
struct PublicOrigins {
  std::vector<std::string> origins;
  std::vector<std::string> hosts;  // their names, which pass the Host check too

  // False when url is not an http or https origin (a path other than "/" included).
  bool Add(std::string_view url);
};
// The origin as PublicOrigins keeps it; empty when it is not one.
std::string NormalOrigin(std::string_view url);

// A server listening on a loopback address answers only requests addressed to a loopback
// name, or to the name of a public origin (a proxy on this machine passes on its public
// Host): a page on another site that rebinds its own name to 127.0.0.1 cannot reach it.
bool HostAllowed(std::string_view host, bool listeningOnLoopback, const PublicOrigins& origins = {});

// A session is opened only from the server's own page: the Origin must be this very Host, over
// http or https (a proxy in front may add TLS), or one of the public origins. No Origin at all
// is refused too.
bool OriginAllowed(std::string_view origin, std::string_view host, const PublicOrigins& origins = {});

// The request target split at '?'.
struct Target {
  std::string_view path;
  std::string_view query;
};
Target SplitTarget(std::string_view target);

// The window size a session starts at: "cols=C&rows=R" in the query, each clamped to what a
// terminal can be; 80 x 25 where a value is missing or not a number.
struct WindowSize {
  uint16_t cols = 80;
  uint16_t rows = 25;
};
WindowSize ParseWindowQuery(std::string_view query);

// A resize message from the page, "size COLS ROWS"; false for anything else.
bool ParseSizeMessage(std::string_view message, WindowSize& size);

// A request's Transfer-Encoding may be absent or plain "chunked" (in any case, blanks
// around it); anything else leaves its body's length unknown, and the request is refused.
bool TransferEncodingAllowed(std::string_view value);

// The close codes a visitor may end with: 1000-1003, 1007-1014 and 3000-4999.
bool CloseCodeAllowed(uint16_t code);

// A numeric IPv4 or IPv6 address, or a network of them ("ADDR/BITS"), as the server compares
// client addresses: an IPv4 address mapped into IPv6 is the IPv4 address.
class Network {
 public:
  // "192.0.2.7", "10.0.0.0/8", "::1", "2001:db8::/32"; nullopt for anything else.
  static std::optional<Network> Parse(std::string_view text);
  bool Contains(std::string_view address) const;

 private:
  std::array<unsigned char, 16> bytes_{};
  bool v4_ = false;
  int bits_ = 0;
};

// The address text as the server keeps it: "192.0.2.7", "2001:db8::1" (no brackets, no port,
// an IPv4-mapped IPv6 address as IPv4); empty when it is not a numeric address.
std::string NormalAddress(std::string_view text);

// Which client a request is from. A peer that is a trusted proxy speaks for its clients: the
// client is the last address of X-Forwarded-For that is not a trusted proxy itself (the one
// the nearest trusted proxy saw; what is left of it, the client may have written). Any other
// peer is its own client, whatever it sends. Where the walk meets an entry that is not an
// address, the last trusted hop it passed is the client; where every entry is trusted, the
// first of them.
std::string ClientAddress(std::string_view peer, std::string_view forwardedFor, const std::vector<Network>& trusted);
bool IsTrusted(std::string_view address, const std::vector<Network>& trusted);

// The bounds of a window size.
constexpr uint16_t kMaxCols = 500;
constexpr uint16_t kMaxRows = 200;

}  // namespace serve
