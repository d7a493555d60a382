// The server: one thread, one io_context. The listener counts each connection against the
// caps (Connections) and hands it to an HttpSession, which answers the page and its assets
// and hands a WebSocket upgrade to a WsSession: one visitor's program on its own pty, its
// output to the socket and the visitor's keys to the pty. The Server counts the sessions,
// reaps the programs and ends everything on SIGINT or SIGHUP; on SIGTERM it drains first: no
// new sessions, and the open ones told of the restart once --drain is over.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/address_shares.h"
#include "serve/connections.h"
#include "serve/heartbeat.h"
#include "serve/ids.h"
#include "serve/metrics.h"
#include "serve/options.h"
#include "serve/pty_child.h"
#include "serve/rate_limit.h"
#include "serve/request_checks.h"
#include "serve/routing.h"
#include "serve/session_directory.h"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Limits {
  int maxSessions = 32;
  Clock::duration idle = std::chrono::minutes(10);  // without a message from the visitor
  double inputBytesPerSecond = 4096;                // a fast typist sends some 100
  double inputBurst = 16384;
  Clock::duration flood = std::chrono::seconds(5);  // over the input cap for this long ends it
  std::size_t maxMessageBytes = 16384;  // larger WebSocket messages end the session (1009)
  Clock::duration requestTimeout = std::chrono::seconds(30);
  Clock::duration peerTimeout = std::chrono::seconds(60);  // silent peer, pinged once first (no --ping)
  Clock::duration ping = std::chrono::seconds(15);  // --ping; zero: none (Heartbeat has the rest)
  Clock::duration closeTimeout = std::chrono::seconds(5);
  Clock::duration killGrace = std::chrono::seconds(2);  // SIGHUP, then SIGKILL
  Clock::duration drain = std::chrono::seconds(10);  // --drain: SIGTERM to the sessions' end
  Clock::duration resizeInterval = std::chrono::milliseconds(100);  // at most one resize in this
  int logLinesPerSecond = 100;  // connection lines beyond these are summed up once a second
  Clock::duration resumeGrace = std::chrono::seconds(300);  // a program waits this long for its page
  int maxFollowers = 100;                   // of one session, apart from the sessions
  std::size_t followerQueueBytes = 256 * 1024;  // a follower further behind is dropped
};

struct Config {
  ServeOptions options;
  Limits limits;
  ConnectionLimits connections;
  std::string program;            // what each session runs
  std::vector<std::string> args;  // its fixed argument list
  std::vector<std::string> env;   // its fixed environment
  std::string recordDir;          // not empty: every session recorded there (--record)
  SessionIdentity identity;       // whom it runs as
  SessionLimits sessionLimits;    // and within what
  PublicOrigins origins;          // --origin
  int sessionsPerAddress = 4;     // --max-per-address
  bool loopbackSharesExempt = true;
};

// Why a visitor gets no place, and what it and the log are told.
enum class NoPlace { Full, AddressFull, Stopping, Restarting };
struct Refusal {
  websocket::close_reason close;
  std::string logged;  // after the visitor's address
  const char* metric;  // the reason's label in the metrics
};
Refusal RefusalOf(NoPlace why, const Config& config);

// The close code of a visitor whose address holds its share of the sessions already.
// The close code of the sessions a restart ends (and of visitors who come while it drains).
inline constexpr auto kRestartCode = websocket::close_code::service_restart;
inline constexpr auto kAddressFullCode = static_cast<websocket::close_code>(4029);

class WsSession;

class Server {
 public:
  Server(asio::io_context& io, Config config);
  ~Server();

  bool Listen(std::string& error);  // false with a one-line reason
  void Start();                     // accepting, and the signals
  // After io_context::run has returned: ends what is left at once and reaps it.
  void KillRemaining();

  asio::io_context& io() { return io_; }
  const Config& config() const { return config_; }
  // Draining or stopping: no new sessions, /healthz 503.
  bool stopping() const { return stopping_ || draining_; }
  bool loopback() const { return loopback_; }
  uint16_t port() const { return port_; }

  // A WebSocket session takes a place once its handshake has succeeded and gives it back when
  // its program is reaped and the connection is closed (or the program cannot be started).
  // address is the client's, as the caps count it.
  std::optional<NoPlace> TakeSessionPlace(const std::string& address);
  void Register(pid_t pid, std::shared_ptr<WsSession> session);
  void Finished(pid_t pid, const std::string& address);  // gives the place back
  int sessions() const { return places_; }
  Connections& connections() { return *connections_; }
  SessionDirectory& directory() { return directory_; }
  Metrics& metrics() { return metrics_; }
  // A new ID to hand out (serve/ids.h), behind this instance's name.
  std::string NewId() const;
  std::string RenderMetrics() const;  // the figures now, for --metrics

  void Log(const std::string& line) const;
  // A line about one connection: at most logLinesPerSecond a second, the rest summed up.
  void LogConnection(const std::string& line);

 private:
  void Accept();
  void Admit(tcp::socket socket);
  void WaitForSignal();
  void WaitForChild();
  void Reap();
  void Stop(bool restarting = false);
  void Drain();  // SIGTERM
  void LogNotShown();
  void TrimSoon();

  asio::io_context& io_;
  Config config_;
  tcp::acceptor acceptor_;
  asio::signal_set stopSignals_;
  asio::signal_set childSignal_;
  asio::steady_timer stopTimer_;
  asio::steady_timer drainTimer_;
  asio::steady_timer acceptRetry_;
  asio::steady_timer logSummary_;
  asio::steady_timer trim_;
  bool trimArmed_ = false;
  Clock::time_point trimFirst_{};
  // Shared with the connections' tickets: the last ones may go after the server at its end.
  std::shared_ptr<Connections> connections_;
  AddressShares shares_;
  Metrics metrics_;
  std::map<pid_t, std::shared_ptr<WsSession>> sessions_;
  SessionDirectory directory_;
  Clock::time_point logSecond_{};
  int loggedThisSecond_ = 0;
  long notLogged_ = 0;
  int places_ = 0;
  bool stopping_ = false;
  bool draining_ = false;
  bool loopback_ = true;
  uint16_t port_ = 0;
};

// One connection answered as HTTP until it becomes a WebSocket session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // peer is the connection's address as the log shows it ("192.0.2.7:51234"), address the
  // bare address (of the client a trusted proxy names, for a WsSession); the ticket counts the
  // connection until it goes.
  HttpSession(Server& server, tcp::socket&& socket, std::string peer, std::string address,
              Connections::Ticket ticket);
  void Start() { Read(); }

 private:
  void Read();
  void OnRead(beast::error_code ec);
  void Handle(Request& req);
  void Send(Response&& response);
  void OnSent(beast::error_code ec, bool keepAlive);
  void Close();

  Connections::Ticket ticket_;  // first: given back after everything else has gone
  Server& server_;
  beast::tcp_stream stream_;
  std::string peer_;
  std::string address_;
  beast::flat_buffer buffer_{16384};
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<Response> response_;
};

}  // namespace serve
