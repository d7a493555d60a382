#include "serve/server.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

namespace serve {

Server::Server(asio::io_context& io, Config config)
    : io_(io),
      config_(std::move(config)),
      acceptor_(io),
      stopSignals_(io, SIGINT, SIGTERM, SIGHUP),
      childSignal_(io, SIGCHLD),
      stopTimer_(io),
      acceptRetry_(io) {}

Server::~Server() = default;

bool Server::Listen(std::string& error) {
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(config_.options.address, ec);
  if (ec) {
    error = "'" + config_.options.address + "' is not an address";
    return false;
  }
  const tcp::endpoint endpoint(address, config_.options.port);
  const std::string where = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
                            std::to_string(config_.options.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + where + ": " + ec.message();
    return false;
  }
  port_ = acceptor_.local_endpoint().port();
  loopback_ = address.is_loopback();
  const std::string shown = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  Log("serving the presentation at http://" + shown + ":" + std::to_string(port_) + "/ (at most " +
      std::to_string(config_.limits.maxSessions) + " sessions; Ctrl-C stops)");
  return true;
}

void Server::Start() {
  Accept();
  WaitForSignal();
  WaitForChild();
}

void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (ec) {
      // Out of descriptors or memory for a moment: try again shortly rather than spin or stop.
      if (ec == asio::error::operation_aborted) return;
      acceptRetry_.expires_after(std::chrono::milliseconds(100));
      acceptRetry_.async_wait([this](beast::error_code waited) {
        if (!waited) Accept();
      });
      return;
    }
    if (*httpConnections_ >= config_.limits.maxHttpConnections) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      // Keys and screen updates are small and wanted now: no waiting to fill a packet.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(*this, std::move(socket), httpConnections_)->Start();
    }
    Accept();
  });
}

void Server::WaitForSignal() {
  stopSignals_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    Stop();
    WaitForSignal();
  });
}

void Server::WaitForChild() {
  childSignal_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    Reap();
    WaitForChild();
  });
}

void Server::Reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const auto it = sessions_.find(pid);
    if (it != sessions_.end()) {
      const std::shared_ptr<WsSession> session = it->second;  // may finish and unregister
      session->ChildExited();
    }
  }
}

bool Server::TakeSessionPlace() {
  if (stopping_ || places_ >= config_.limits.maxSessions) return false;
  ++places_;
  return true;
}

void Server::Register(pid_t pid, std::shared_ptr<WsSession> session) { sessions_[pid] = std::move(session); }

void Server::Finished(pid_t pid) {
  if (pid > 0) sessions_.erase(pid);
  --places_;
  if (stopping_ && places_ == 0) io_.stop();
}

void Server::Stop() {
  if (stopping_) {
    // A second Ctrl-C: end the programs now.
    Log("stopping now");
    io_.stop();
    return;
  }
  stopping_ = true;
  Log("stopping: ending " + std::to_string(places_) + (places_ == 1 ? " session" : " sessions"));
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  // Copied: a session may finish, and leave the map, while it is told.
  std::vector<std::shared_ptr<WsSession>> live;
  for (const auto& [pid, session] : sessions_) live.push_back(session);
  for (const auto& session : live) session->Stop();
  if (places_ == 0) {
    io_.stop();
    return;
  }
  stopTimer_.expires_after(config_.limits.killGrace + config_.limits.closeTimeout);
  stopTimer_.async_wait([this](beast::error_code ec) {
    if (!ec) io_.stop();
  });
}

void Server::KillRemaining() {
  for (const auto& [pid, session] : sessions_) {
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
  }
  for (const auto& [pid, session] : sessions_) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  Log("stopped");
}

void Server::Log(const std::string& line) const {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  std::fprintf(stderr, "lantern: %s %s\n", stamp, line.c_str());
  std::fflush(stderr);
}

}  // namespace serve
