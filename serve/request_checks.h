// What the server checks in a request before it answers: the Host it was addressed to, the
// Origin of a page that opens a session, the path, and the window size a session starts at.
// Plain functions over the header texts, so each rule is tested on its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace serve {

// The name part of a Host header ("127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1").
std::string_view HostName(std::string_view host);

// localhost, 127.0.0.0/8 and ::1.
bool IsLoopbackName(std::string_view name);

// A server listening on a loopback address answers only requests addressed to a loopback
// name: a page on another site that rebinds its own name to 127.0.0.1 cannot reach it.
bool HostAllowed(std::string_view host, bool listeningOnLoopback);

// A session is opened only from the server's own page: the Origin must be this very Host, over
// http or https (a proxy in front may add TLS). No Origin at all is refused too.
bool OriginAllowed(std::string_view origin, std::string_view host);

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

// The bounds of a window size.
constexpr uint16_t kMaxCols = 500;
constexpr uint16_t kMaxRows = 200;

}  // namespace serve
