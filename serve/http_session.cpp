// The HTTP side: the page and its assets from the compiled-in table under the base path, the
// health check, a short page for every refusal (routing.cpp), the client's handshake rate, and
// the hand-over of a checked WebSocket upgrade to a session, with whatever the client sent
// after the upgrade request.
#include "serve/server.h"
#include "serve/session.h"

namespace serve {

HttpSession::HttpSession(Server& server, tcp::socket&& socket, std::string peer, std::string address,
                         Connections::Ticket ticket)
    : ticket_(std::move(ticket)),
      server_(server),
      stream_(std::move(socket)),
      peer_(std::move(peer)),
      address_(std::move(address)) {}

void HttpSession::Read() {
  parser_.emplace();
  LimitParser(*parser_);
  // The whole request in this time, however slowly it comes; the same again to send the answer.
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
    Send(Answer(ReadFailure(ec)));
    return;
  }
  Handle(parser_->get());
}

void HttpSession::Handle(Request& req) {
  Routed routed = Route(req, server_.loopback(), server_.config().options.basePath, server_.config().origins);
  std::string client = peer_;
  std::string clientAddress = address_;
  if (routed.verdict == Verdict::Upgrade) {
    const Config& config = server_.config();
    // Behind a trusted proxy the client is the one it names; its handshakes are counted.
    // Every X-Forwarded-For line, in order: a proxy may add its own line after the client's.
    std::string forwarded;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) {
      forwarded += (forwarded.empty() ? "" : ",") + std::string(it->value());
    }
    clientAddress = ClientAddress(address_, forwarded, config.connections.trustedProxies);
    if (clientAddress != address_) client = clientAddress + " (via " + peer_ + ")";
    if (!server_.connections().TakeHandshake(clientAddress, Clock::now())) {
      server_.LogConnection(client + " refused: more than " + std::to_string(config.options.handshakeRate) +
                            " handshakes a second from this address");
      routed.verdict = Verdict::TooManyHandshakes;
      server_.metrics().Refused("rate");
    }
  } else if (routed.verdict == Verdict::Health) {
    // Healthy while a visitor who asked now would get a place.
    routed.accepting = !server_.stopping() && server_.sessions() < server_.config().limits.maxSessions;
  } else if (routed.verdict == Verdict::WrongOrigin) {
    server_.LogConnection(peer_ + " refused: the page was not this server's");
    server_.metrics().Refused("origin");
  }
  if (routed.verdict != Verdict::Upgrade) {
    Send(Answer(routed, req));
    return;
  }
  // From here the connection is the session's, and so are its time limits. What the client
  // sent after the upgrade request is the start of its WebSocket.
  stream_.expires_never();
  std::string query(SplitTarget(req.target()).query);
  std::string handshake = UpgradeBytes(req, buffer_.data());
  buffer_.consume(buffer_.size());
  OpenWebSocket(server_, std::move(stream_), std::move(client), std::move(clientAddress), std::move(ticket_),
                std::move(handshake), std::move(query));
}

void HttpSession::Send(Response&& response) {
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
