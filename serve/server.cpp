#include "serve/server.h"

#include "serve/session.h"

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

namespace serve {
namespace {

// "192.0.2.7:51234" and "[2001:db8::1]:443" for the log; the bare address for the limits.
void Describe(const tcp::endpoint& peer, std::string& shown, std::string& address) {
  const asio::ip::address ip = peer.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6()).to_string();
    shown = address;
  } else {
    address = ip.to_string();
    shown = ip.is_v6() ? "[" + address + "]" : address;
  }
  shown += ":" + std::to_string(peer.port());
}

}  // namespace

Server::Server(asio::io_context& io, Config config)
    : io_(io),
      config_(std::move(config)),
      acceptor_(io),
      stopSignals_(io, SIGINT, SIGTERM, SIGHUP),
      childSignal_(io, SIGCHLD),
      stopTimer_(io),
      drainTimer_(io),
      acceptRetry_(io),
      logSummary_(io),
      trim_(io),
      connections_(std::make_shared<Connections>(config_.connections)),
      shares_(config_.sessionsPerAddress, config_.loopbackSharesExempt, config_.connections.trustedProxies) {
  connections_->OnClosed([this] { TrimSoon(); });
}

// When the last connection of a burst has gone, what the burst took is given back to the
// system, so a server is as small after a flood as before it, whatever sessions stay: a
// moment after the last close, once the handlers the connections left behind have run and
// freed theirs too. Under closes that never stop, every few seconds.
void Server::TrimSoon() {
  const Clock::time_point now = Clock::now();
  if (!trimArmed_) {
    trimArmed_ = true;
    trimFirst_ = now;
  } else if (now - trimFirst_ > std::chrono::seconds(5)) {
    return;  // due already
  }
  trim_.expires_after(std::chrono::milliseconds(300));
  trim_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // put off by a later close
    trimArmed_ = false;
    malloc_trim(0);
  });
}

// The connections may outlive the server at its end.
Server::~Server() { connections_->OnClosed(nullptr); }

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
  const std::string instance = config_.options.instance;
  Log("serving the presentation at http://" + shown + ":" + std::to_string(port_) + config_.options.basePath + " (" +
      (instance.empty() ? "" : "instance " + instance + ", ") + "at most " +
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
    Admit(std::move(socket));
    Accept();
  });
}

void Server::Admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  std::string shown, address;
  Describe(peer, shown, address);
  Connections::Ticket ticket;
  switch (connections_->Admit(address, ticket)) {
    case Connections::Admission::ServerFull:
      LogConnection(shown + " refused: " + std::to_string(connections_->limits().maxPending) +
                    " connections are waiting already");
      return;
    case Connections::Admission::AddressFull:
      LogConnection(shown + " refused: " + std::to_string(connections_->limits().pendingPerAddress) +
                    " connections from this address are waiting already");
      return;
    case Connections::Admission::Admitted:
      break;
  }
  // Keys and screen updates are small and wanted now: no waiting to fill a packet.
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<HttpSession>(*this, std::move(socket), std::move(shown), std::move(address), std::move(ticket))
      ->Start();
}

void Server::WaitForSignal() {
  stopSignals_.async_wait([this](beast::error_code ec, int signal) {
    if (ec) return;
    if (signal == SIGTERM) {
      Drain();
    } else {
      Stop();
    }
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
      session->ChildExited(status);
    }
  }
}

std::optional<NoPlace> Server::TakeSessionPlace(const std::string& address) {
  if (stopping_) return NoPlace::Stopping;
  if (draining_) return NoPlace::Restarting;
  if (places_ >= config_.limits.maxSessions) return NoPlace::Full;
  if (!shares_.Take(address)) return NoPlace::AddressFull;
  ++places_;
  return std::nullopt;
}

Refusal RefusalOf(NoPlace why, const Config& config) {
  switch (why) {
    case NoPlace::Stopping:
      return {websocket::close_reason(websocket::close_code::going_away, "stopping"), "the server is stopping",
              "stopping"};
    case NoPlace::Restarting:
      return {websocket::close_reason(kRestartCode, "restarting"), "the server is restarting", "restarting"};
    case NoPlace::AddressFull:
      return {websocket::close_reason(kAddressFullCode, "too many from this address"),
              std::to_string(config.sessionsPerAddress) + " sessions from this address already", "address"};
    case NoPlace::Full:
      break;
  }
  return {websocket::close_reason(websocket::close_code::try_again_later, "busy"),
          "all " + std::to_string(config.limits.maxSessions) + " places taken", "full"};
}

std::string Server::NewId() const { return serve::NewId(config_.options.instance); }

std::string Server::RenderMetrics() const {
  return metrics_.Render({places_, ResidentBytes(), config_.options.instance});
}

void Server::Register(pid_t pid, std::shared_ptr<WsSession> session) { sessions_[pid] = std::move(session); }

void Server::Finished(pid_t pid, const std::string& address) {
  if (pid > 0) sessions_.erase(pid);
  shares_.Give(address);
  --places_;
  if ((stopping_ || draining_) && places_ == 0) io_.stop();
}

// The sessions keep going for the drain, while a proxy or a service manager sees /healthz
// answer 503 and sends new visitors elsewhere; then each is told of the restart. A second
// SIGTERM ends the drain at once.
void Server::Drain() {
  if (stopping_) return;
  if (draining_ || places_ == 0 || config_.limits.drain <= Clock::duration::zero()) {
    drainTimer_.cancel();
    Stop(true);
    return;
  }
  draining_ = true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.limits.drain).count();
  LogNotShown();
  Log("draining: " + std::to_string(places_) + (places_ == 1 ? " session ends" : " sessions end") + " in " +
      std::to_string(seconds) + "s for a restart; no new sessions");
  drainTimer_.expires_after(config_.limits.drain);
  drainTimer_.async_wait([this](beast::error_code ec) {
    if (!ec) Stop(true);
  });
}

void Server::Stop(bool restarting) {
  if (stopping_) {
    // A second Ctrl-C: end the programs now.
    LogNotShown();
    Log("stopping now");
    io_.stop();
    return;
  }
  stopping_ = true;
  drainTimer_.cancel();
  logSummary_.cancel();
  LogNotShown();
  Log("stopping: ending " + std::to_string(places_) + (places_ == 1 ? " session" : " sessions"));
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  // Copied: a session may finish, and leave the map, while it is told.
  std::vector<std::shared_ptr<WsSession>> live;
  for (const auto& [pid, session] : sessions_) live.push_back(session);
  for (const auto& session : live) session->Stop(restarting);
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
  LogNotShown();
  Log("stopped");
}

void Server::LogConnection(const std::string& line) {
  const Clock::time_point now = Clock::now();
  if (now - logSecond_ >= std::chrono::seconds(1)) {
    logSecond_ = now;
    loggedThisSecond_ = 0;
  }
  if (loggedThisSecond_ < config_.limits.logLinesPerSecond) {
    ++loggedThisSecond_;
    Log(line);
    return;
  }
  // The rest of this second's lines are counted, and told when it is over.
  if (notLogged_++ > 0) return;
  logSummary_.expires_at(logSecond_ + std::chrono::seconds(1));
  logSummary_.async_wait([this](beast::error_code ec) {
    if (!ec) LogNotShown();
  });
}

void Server::LogNotShown() {
  if (notLogged_ == 0) return;
  Log(std::to_string(notLogged_) + (notLogged_ == 1 ? " more connection line" : " more connection lines") +
      " not shown (at most " + std::to_string(config_.limits.logLinesPerSecond) + " a second)");
  notLogged_ = 0;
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
