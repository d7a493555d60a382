// --metrics ADDR:PORT: a listener of its own, apart from the visitors' one, that answers
// GET /metrics with the server's figures and every other request with 404. A few connections
// at once, each one request within the request time-out, then closed.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace serve {

class MetricsListener {
 public:
  using Render = std::function<std::string()>;
  // What the listener and its connections share: the connections may go after it at the end.
  struct Shared {
    Render render;
    std::chrono::steady_clock::duration requestTimeout;
    int open = 0;
  };

  MetricsListener(boost::asio::io_context& io, Render render, std::chrono::steady_clock::duration requestTimeout);

  // False with a one-line reason; port 0 takes any free port, which where() then tells.
  bool Listen(const std::string& address, uint16_t port, std::string& error);
  const std::string& where() const { return where_; }

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::shared_ptr<Shared> shared_;
  std::string where_;
};

}  // namespace serve
