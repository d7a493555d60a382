/*
 * Answers GET and HEAD for /metrics on a listener of its own, one request to a connection. Listen
 * binds and starts Accept, which re-arms itself after each connection and hands the socket to a
 * Scrape. A Scrape lives only through the pointer its pending handler holds, and shares the render
 * callback, the time limit and the count of open scrapes with the listener.
 */
#include "serve/metrics_listener.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>

#include "serve/routing.h"

namespace serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr int kMostAtOnce = 8;  // a scraper or two, and someone with curl

class Scrape : public std::enable_shared_from_this<Scrape> {
 public:
  Scrape(tcp::socket socket, std::shared_ptr<MetricsListener::Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    // Counted for the object's whole life, so every way a scrape can end gives its place back.
    ++shared_->open;
  }
  ~Scrape() { --shared_->open; }

  void Start() {
    LimitParser(parser_);
    // Set once and not renewed by Answer, so reading the request and sending the figures share
    // this one limit.
    stream_.expires_after(shared_->requestTimeout);
    http::async_read(stream_, buffer_, parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // On a failed read nothing is sent: the handler held the last pointer, so the Scrape goes
      // and its socket closes.
      if (!ec) self->Answer();
    });
  }

 private:
  void Answer() {
    const Request& request = parser_.get();
    const bool fetches = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool found = SplitTarget(request.target()).path == "/metrics";
    response_.version(request.version());
    response_.keep_alive(false);
    response_.set(http::field::server, "lantern");
    if (found && fetches) {
      response_.result(http::status::ok);
      response_.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
      response_.set(http::field::cache_control, "no-store");
      response_.body() = shared_->render();
    } else {
      // The path decides first: a POST to /metrics gets 405, any method on another path 404.
      response_.result(found ? http::status::method_not_allowed : http::status::not_found);
      response_.set(http::field::content_type, "text/plain; charset=utf-8");
      response_.body() = found ? "only GET\n" : "the figures are at /metrics\n";
    }
    // Sets Content-Length from the body, so it must run before HEAD's body is cleared; HEAD then
    // reports the length GET would have.
    response_.prepare_payload();
    if (request.method() == http::verb::head) response_.body().clear();
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.close();
    });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<MetricsListener::Shared> shared_;
  beast::flat_buffer buffer_{8192};
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

MetricsListener::MetricsListener(asio::io_context& io, Render render, std::chrono::steady_clock::duration requestTimeout)
    : acceptor_(io), retry_(io), shared_(std::make_shared<Shared>(Shared{std::move(render), requestTimeout})) {}

bool MetricsListener::Listen(const std::string& address, uint16_t port, std::string& error) {
  beast::error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) {
    error = "'" + address + "' is not an address";
    return false;
  }
  const std::string shown = ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
  const tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT. Each
  // step runs only if the one before succeeded, so ec keeps the first error.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(16, ec);
  if (ec) {
    error = "cannot listen for --metrics on " + shown + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // The port is read back from the socket, since port 0 lets the kernel choose one.
  where_ = "http://" + shown + ":" + std::to_string(acceptor_.local_endpoint().port()) + "/metrics";
  Accept();
  return true;
}

void MetricsListener::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the pending accept this way; returning stops the loop without
    // touching the listener.
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors for a moment: again shortly rather than spin.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](beast::error_code waited) {
        if (!waited) Accept();
      });
      return;
    }
    // Beyond a few at once this one goes unanswered.
    if (shared_->open < kMostAtOnce) std::make_shared<Scrape>(std::move(socket), shared_)->Start();
    // Runs for a connection turned away too; that socket was not moved from and closes as this
    // handler ends.
    Accept();
  });
}

}  // namespace serve
