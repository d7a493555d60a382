/*
 * Turns a parsed request header into a verdict and a verdict into a response. Route only decides:
 * it checks the framing, then the Host, then strips the base path, and last looks at the path
 * itself. Answer builds the response for what Route returned, either an asset, the health text, a
 * redirect or a fixed refusal page, and does not check the request again. An Upgrade verdict has
 * no response here; the caller takes the connection over and can use UpgradeBytes to hand on what
 * was already read. Requests that could not be parsed go through ReadFailure and the Answer that
 * takes only a verdict.
 */
#include "serve/routing.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <sstream>
#include <string_view>

#include "serve/request_checks.h"

namespace serve {
namespace {

namespace beast = boost::beast;

// Scripts and styles from this server only; xterm.js sets styles inline. connect-src 'self'
// covers the WebSocket to the same host and port.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// One fixed answer. The page views a string literal, so it stays valid for as long as the program
// runs.
struct Refusal {
  http::status status;
  std::string_view page;
};

// Joins adjacent string literals at compile time, so title and text must be literals themselves.
// Nothing is escaped: they have to be valid HTML already.
#define LANTERN_PAGE(title, text)                                                                       \
  "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" title                      \
  "</title></head>\n<body style=\"background:#0000aa;color:#fff;font:18px monospace;padding:2em\">" \
  "<h1 style=\"font-size:1.2em\">" title "</h1><p>" text "</p></body></html>\n"

constexpr Refusal kBadRequest{http::status::bad_request,
                              LANTERN_PAGE("Bad request", "The server could not read this request.")};
constexpr Refusal kTooLarge{http::status::request_header_fields_too_large,
                            LANTERN_PAGE("Request too large", "The request's headers are too large.")};
constexpr Refusal kWrongHost{
    http::status::forbidden,
    LANTERN_PAGE("Forbidden", "This server answers only at its own loopback address, such as "
                              "http://127.0.0.1 or http://localhost with its port.")};
constexpr Refusal kWrongOrigin{
    http::status::forbidden,
    LANTERN_PAGE("Forbidden", "A presentation can be opened only from this server's own page.")};
constexpr Refusal kNotFound{http::status::not_found,
                            LANTERN_PAGE("Not found", "There is no such page here.")};
constexpr Refusal kWrongMethod{http::status::method_not_allowed,
                               LANTERN_PAGE("Method not allowed", "This server only sends its page.")};
constexpr Refusal kNeedsUpgrade{
    http::status::upgrade_required,
    LANTERN_PAGE("Upgrade required", "This address is the page's WebSocket, not a page.")};
constexpr Refusal kTooMany{
    http::status::too_many_requests,
    LANTERN_PAGE("Too many requests", "Too many presentations were asked for from here at once. "
                                      "Please try again in a moment.")};

// A 308 keeps the request's method when the browser follows it. The Location is not part of the
// constant; Answer adds it from the routed result.
constexpr Refusal kMoved{http::status::permanent_redirect,
                         LANTERN_PAGE("Moved", "The presentation is at this address with a slash at its end.")};

#undef LANTERN_PAGE

// Verdicts without a case, Upgrade and Asset among them, fall to the Bad request page, so a new
// kind of refusal needs its own line here.
const Refusal& RefusalOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::TooLarge: return kTooLarge;
    case Verdict::WrongHost: return kWrongHost;
    case Verdict::WrongOrigin: return kWrongOrigin;
    case Verdict::NotFound: return kNotFound;
    case Verdict::WrongMethod: return kWrongMethod;
    case Verdict::NeedsUpgrade: return kNeedsUpgrade;
    case Verdict::TooManyHandshakes: return kTooMany;
    case Verdict::Redirect: return kMoved;
    default: return kBadRequest;
  }
}

// After these the connection cannot go on: what follows cannot be told from a request.
bool Closes(Verdict verdict) {
  return verdict == Verdict::BadRequest || verdict == Verdict::TooLarge || verdict == Verdict::TooManyHandshakes;
}

// Called last by each function here that builds a response, so a page, an error and a 304 carry
// the same headers. set replaces a field of the same name instead of adding a second one.
void Secure(Response& response) {
  response.set(http::field::server, "lantern");
  response.set("Content-Security-Policy", kPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
}

Response RefusalPage(Verdict verdict, unsigned version, bool keepAlive, bool head) {
  const Refusal& refusal = RefusalOf(verdict);
  Response response{refusal.status, version};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  if (refusal.status == http::status::method_not_allowed) response.set(http::field::allow, "GET, HEAD");
  if (verdict == Verdict::TooManyHandshakes) response.set(http::field::retry_after, "1");
  response.body() = {refusal.page.data(), refusal.page.size()};
  // The client's wish to keep the connection counts only when the verdict leaves the stream
  // readable.
  response.keep_alive(keepAlive && !Closes(verdict));
  // Writes Content-Length from the body, so it must come after the body is set and before it is
  // emptied for HEAD: a HEAD answer then states the length a GET would have had, without sending
  // the bytes.
  response.prepare_payload();
  if (head) response.body() = {};
  Secure(response);
  return response;
}

// Answers 200 or 503, so a monitor can go by the status alone. no-store keeps a cache from
// repeating an old state.
Response HealthAnswer(bool accepting, unsigned version, bool keepAlive, bool head) {
  static constexpr std::string_view kOk = "ok\n";
  static constexpr std::string_view kNotNow = "no place for a session\n";
  const std::string_view text = accepting ? kOk : kNotNow;
  Response response{accepting ? http::status::ok : http::status::service_unavailable, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = {text.data(), text.size()};
  response.keep_alive(keepAlive);
  response.prepare_payload();
  if (head) response.body() = {};
  Secure(response);
  return response;
}

}  // namespace

// To be called before the parser reads anything. A header block over 8192 bytes ends in the
// header_limit error, which ReadFailure turns into TooLarge; a body over the limit of 0 becomes a
// BadRequest there.
void LimitParser(http::request_parser<http::empty_body>& parser) {
  parser.header_limit(8192);
  parser.body_limit(0);
}

// buffer_overflow means that the read buffer was full before the header ended, which for the
// client is the same as too large a header.
Verdict ReadFailure(beast::error_code ec) {
  return ec == http::error::header_limit || ec == http::error::buffer_overflow ? Verdict::TooLarge
                                                                                : Verdict::BadRequest;
}

// basePath must be at least "/" and end in a slash, as the arithmetic on its size below depends on
// it. The Host is checked before any path, so the health check and the WebSocket are held to it as
// well.
Routed Route(const Request& request, bool listeningOnLoopback, std::string_view basePath,
             const PublicOrigins& origins) {
  // A body whose length cannot be known would be read as the next request.
  const auto encodings = request.equal_range(http::field::transfer_encoding);
  const std::size_t encodingLines = static_cast<std::size_t>(std::distance(encodings.first, encodings.second));
  // More than one Transfer-Encoding line is refused even if each says "chunked". The value is read
  // only when there is exactly one line, so the iterator is valid.
  if (encodingLines > 1 || (encodingLines == 1 && !TransferEncodingAllowed(encodings.first->value()))) {
    return {Verdict::BadRequest};
  }
  const std::string_view host = request[http::field::host];
  if (!HostAllowed(host, listeningOnLoopback, origins)) return {Verdict::WrongHost};
  const Target target = SplitTarget(request.target());
  const bool fetches = request.method() == http::verb::get || request.method() == http::verb::head;
  // Under the base path the rest is routed as if at the root; its last slash begins the rest.
  std::string_view path = target.path;
  if (path.substr(0, basePath.size()) == basePath) {
    // Leaves the base path's last slash as the start of the rest: with "/show/", the path
    // "/show/ws" loses 5 characters and becomes "/ws". With "/" nothing is removed.
    path.remove_prefix(basePath.size() - 1);
  } else if (basePath.size() > 1 && path.size() + 1 == basePath.size() && basePath.substr(0, path.size()) == path) {
    if (!fetches) return {Verdict::WrongMethod};
    // Relative to the path asked for, so a proxy that serves the server under another prefix
    // still sends the browser to its own one.
    const std::string_view last = path.substr(path.rfind('/') + 1);
    Routed moved{Verdict::Redirect};
    moved.location = std::string(last) + "/";
    if (!target.query.empty()) moved.location += "?" + std::string(target.query);
    return moved;
  } else {
    return {Verdict::NotFound};
  }
  if (path == "/ws") {
    // Comes before the method check, as is_upgrade itself accepts only a GET: a POST to this path
    // is told to upgrade and gets no 405.
    if (!beast::websocket::is_upgrade(request)) return {Verdict::NeedsUpgrade};
    // Browsers let any site open a WebSocket to any host and only report the page in Origin, so
    // the same-origin rule has to be enforced here.
    if (!OriginAllowed(request[http::field::origin], host, origins)) return {Verdict::WrongOrigin};
    return {Verdict::Upgrade};
  }
  if (!fetches) return {Verdict::WrongMethod};
  // Whether sessions are being accepted is not known here. Answer reads it from the accepting
  // member, which the caller sets in between.
  if (path == "/healthz") return {Verdict::Health};
  const Asset* asset = FindAsset(path);
  if (asset == nullptr) return {Verdict::NotFound};
  return {Verdict::Asset, asset};
}

Response Answer(const Routed& routed, const Request& request) {
  const bool head = request.method() == http::verb::head;
  if (routed.verdict == Verdict::Health) {
    return HealthAnswer(routed.accepting, request.version(), request.keep_alive(), head);
  }
  // An Asset verdict without an asset is answered as a Bad request, so the pointer is not null
  // from here on.
  if (routed.verdict != Verdict::Asset || routed.asset == nullptr) {
    Response response = RefusalPage(routed.verdict, request.version(), request.keep_alive(), head);
    if (routed.verdict == Verdict::Redirect) response.set(http::field::location, routed.location);
    return response;
  }
  const Asset& asset = *routed.asset;
  // Only the exact etag text counts. A list of tags or a weak form does not match and simply gets
  // the full body with a 200.
  const bool unchanged = request[http::field::if_none_match] == asset.etag;
  Response response{unchanged ? http::status::not_modified : http::status::ok, request.version()};
  response.set(http::field::content_type, asset.type);
  response.set(http::field::etag, asset.etag);
  // no-cache lets the browser store the asset but makes it ask again before each use; together
  // with the etag, an unchanged asset costs only a 304.
  response.set(http::field::cache_control, "no-cache");
  response.keep_alive(request.keep_alive());
  // A 304 has no body, so prepare_payload is skipped and no length of 0 is stated for the asset.
  if (!unchanged) {
    response.body() = {asset.body.data(), asset.body.size()};
    response.prepare_payload();
    if (head) response.body() = {};
  }
  Secure(response);
  return response;
}

// For when there is no request to take a version or method from: it answers as HTTP/1.1 (11), with
// the page included, and closes the connection.
Response Answer(Verdict verdict) { return RefusalPage(verdict, 11, false, false); }

// Writes the parsed header out as text again and appends the bytes that were read beyond it, so a
// reader that starts from the beginning sees the handshake and then the first frames in order.
// after is added by its size, since frames are binary and may hold zero bytes.
std::string UpgradeBytes(const Request& request, boost::asio::const_buffer after) {
  std::ostringstream text;
  text << request;
  std::string bytes = std::move(text).str();
  bytes.append(static_cast<const char*>(after.data()), after.size());
  return bytes;
}

}  // namespace serve
