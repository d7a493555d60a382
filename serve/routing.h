// What the server answers to a request, decided from the request alone: one of the page's
// assets, a refusal, or the hand-over of a WebSocket upgrade to a session. The server's
// HTTP connections and the fuzz target of the request path both go through here, with the
// same parser limits.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <string_view>

#include "serve/assets.h"
#include "serve/request_checks.h"

namespace serve {

namespace http = boost::beast::http;
using Request = http::request<http::empty_body>;
using Response = http::response<http::span_body<const char>>;

enum class Verdict {
  Asset,          // the asset found
  Upgrade,        // a WebSocket upgrade from the server's own page
  BadRequest,     // not HTTP, or a body of unknown length: answered, then the connection closed
  TooLarge,       // headers over the limit: answered, then closed
  WrongHost,
  WrongOrigin,
  NotFound,
  WrongMethod,
  NeedsUpgrade,   // /ws without an upgrade
  TooManyHandshakes,  // the client's handshake rate is spent (the server decides that)
  Redirect,       // the base path without its last slash: sent on to it with the slash
  Health,         // the health check: whether the server takes sessions now
};

struct Routed {
  Routed() = default;
  Routed(Verdict v, const Asset* a = nullptr) : verdict(v), asset(a) {}  // so {Verdict::X} is one

  Verdict verdict = Verdict::BadRequest;
  const Asset* asset = nullptr;
  std::string location;   // Redirect: where to, relative to the request's own path
  bool accepting = true;  // Health: the server's to fill in (places left, not stopping)
};

// The limits every request is read with: 8 KiB of headers, no body.
void LimitParser(http::request_parser<http::empty_body>& parser);

// A read error as the verdict that answers it.
Verdict ReadFailure(boost::beast::error_code ec);

// basePath ("/" or "/a/b/", as --base-path allows) is where the page, its assets, its WebSocket
// and the health check live; every other path is not found.
// origins: the public origins a proxy serves the page at, whose Origin and Host pass.
Routed Route(const Request& request, bool listeningOnLoopback, std::string_view basePath = "/",
             const PublicOrigins& origins = {});

// The answer to every verdict but Upgrade: the asset (304 when the visitor has it), or a
// short page that says what is wrong. keepAlive as the request asks, but never after a
// request that cannot be read further.
Response Answer(const Routed& routed, const Request& request);
Response Answer(Verdict verdict);  // to a request that could not be read

// What a WebSocket session reads its handshake from: the upgrade request as it was parsed,
// then whatever the client sent after it in the same read (a first frame, or part of one).
std::string UpgradeBytes(const Request& request, boost::asio::const_buffer after);

}  // namespace serve
