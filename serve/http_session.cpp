// The HTTP side: the page and its assets from the compiled-in table, a short page for every
// refusal, and the hand-over of a checked WebSocket upgrade to a session.
#include <string_view>

#include "serve/assets.h"
#include "serve/server.h"

namespace serve {
namespace {

// Scripts and styles from this server only; xterm.js sets styles inline. connect-src 'self'
// covers the WebSocket to the same host and port.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct Refusal {
  http::status status;
  std::string_view page;
};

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
                            LANTERN_PAGE("Not found", "There is no such page here. The presentation is at /.")};
constexpr Refusal kWrongMethod{http::status::method_not_allowed,
                               LANTERN_PAGE("Method not allowed", "This server only sends its page.")};
constexpr Refusal kNeedsUpgrade{
    http::status::upgrade_required,
    LANTERN_PAGE("Upgrade required", "This address is the page's WebSocket; the presentation is at /.")};

#undef LANTERN_PAGE

std::string PeerName(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "(unknown)";
  const asio::ip::address address = peer.address();
  std::string name;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    name = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  } else if (address.is_v6()) {
    name = "[" + address.to_string() + "]";
  } else {
    name = address.to_string();
  }
  return name + ":" + std::to_string(peer.port());
}

}  // namespace

HttpSession::HttpSession(Server& server, tcp::socket&& socket, std::shared_ptr<int> count)
    : server_(server), stream_(std::move(socket)), count_(std::move(count)) {
  peer_ = PeerName(stream_.socket());
  ++*count_;
}

HttpSession::~HttpSession() { --*count_; }

void HttpSession::Read() {
  parser_.emplace();
  parser_->header_limit(8192);
  stream_.expires_after(server_.config().limits.requestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void HttpSession::OnRead(beast::error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
      ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
    Close();
    return;
  }
  if (ec) {
    // Not HTTP, or not a request this server takes: say so and hang up.
    const Refusal& refusal = ec == http::error::header_limit || ec == http::error::buffer_overflow ? kTooLarge
                                                                                                  : kBadRequest;
    Response response{refusal.status, 11};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.body() = {refusal.page.data(), refusal.page.size()};
    response.keep_alive(false);
    response.prepare_payload();
    Send(std::move(response));
    return;
  }
  Answer(parser_->get());
}

void HttpSession::Answer(const http::request<http::empty_body>& req) {
  const std::string_view host = req[http::field::host];
  const Target target = SplitTarget(req.target());
  const bool head = req.method() == http::verb::head;

  auto refuse = [&](const Refusal& refusal) {
    Response response{refusal.status, req.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    if (refusal.status == http::status::method_not_allowed) response.set(http::field::allow, "GET, HEAD");
    response.body() = {refusal.page.data(), refusal.page.size()};
    response.keep_alive(req.keep_alive());
    response.prepare_payload();
    if (head) response.body() = {};
    Send(std::move(response));
  };

  if (!HostAllowed(host, server_.loopback())) return refuse(kWrongHost);
  if (target.path == "/ws") {
    if (!websocket::is_upgrade(req)) return refuse(kNeedsUpgrade);
    if (!OriginAllowed(req[http::field::origin], host)) {
      server_.Log(peer_ + " refused: the page was not this server's");
      return refuse(kWrongOrigin);
    }
    // From here the connection is the session's, and so are its time limits.
    stream_.expires_never();
    const WindowSize size = ParseWindowQuery(target.query);
    auto session = std::make_shared<WsSession>(server_, std::move(stream_), peer_);
    session->Start(parser_->release(), size);
    return;
  }
  if (req.method() != http::verb::get && !head) return refuse(kWrongMethod);
  const Asset* asset = FindAsset(target.path);
  if (asset == nullptr) return refuse(kNotFound);

  const bool unchanged = req[http::field::if_none_match] == asset->etag;
  Response response{unchanged ? http::status::not_modified : http::status::ok, req.version()};
  response.set(http::field::content_type, asset->type);
  response.set(http::field::etag, asset->etag);
  response.set(http::field::cache_control, "no-cache");
  response.keep_alive(req.keep_alive());
  if (!unchanged) {
    response.body() = {asset->body.data(), asset->body.size()};
    response.prepare_payload();
    if (head) response.body() = {};
  }
  Send(std::move(response));
}

void HttpSession::Send(Response&& response) {
  response.set(http::field::server, "lantern");
  response.set("Content-Security-Policy", kPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  const bool keepAlive = response.keep_alive();
  response_.emplace(std::move(response));
  stream_.expires_after(server_.config().limits.requestTimeout);
  http::async_write(stream_, *response_, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
    self->OnSent(ec, keepAlive);
  });
}

void HttpSession::OnSent(beast::error_code ec, bool keepAlive) {
  response_.reset();
  if (ec || !keepAlive || server_.stopping()) {
    Close();
    return;
  }
  Read();
}

void HttpSession::Close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace serve
