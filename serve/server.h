// The server: one thread, one io_context. The listener hands each connection to an
// HttpSession, which answers the page and its assets and hands a WebSocket upgrade to a
// WsSession: one visitor's program on its own pty, its output to the socket and the
// visitor's keys to the pty. The Server counts the sessions, reaps the programs and ends
// everything on SIGINT, SIGTERM or SIGHUP.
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

#include "serve/options.h"
#include "serve/rate_limit.h"
#include "serve/request_checks.h"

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
  int maxHttpConnections = 256;         // connections not (yet) a session
  Clock::duration requestTimeout = std::chrono::seconds(30);
  Clock::duration peerTimeout = std::chrono::seconds(60);  // silent peer, pinged once first
  Clock::duration closeTimeout = std::chrono::seconds(5);
  Clock::duration killGrace = std::chrono::seconds(2);  // SIGHUP, then SIGKILL
};

struct Config {
  ServeOptions options;
  Limits limits;
  std::string program;            // what each session runs
  std::vector<std::string> args;  // its fixed argument list
  std::vector<std::string> env;   // its fixed environment
  std::string recordDir;          // not empty: every session recorded there (--record)
};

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
  bool stopping() const { return stopping_; }
  bool loopback() const { return loopback_; }
  uint16_t port() const { return port_; }

  // A WebSocket session takes a place when its program starts and gives it back when the
  // program is reaped and the connection is closed.
  bool TakeSessionPlace();
  void Register(pid_t pid, std::shared_ptr<WsSession> session);
  void Finished(pid_t pid);  // gives the place back
  int sessions() const { return places_; }
  // How many session objects exist; shared with them, since the last ones may go after the
  // server at its end.
  std::shared_ptr<int> liveSessions() const { return liveSessions_; }

  void Log(const std::string& line) const;

 private:
  void Accept();
  void WaitForSignal();
  void WaitForChild();
  void Reap();
  void Stop();

  asio::io_context& io_;
  Config config_;
  tcp::acceptor acceptor_;
  asio::signal_set stopSignals_;
  asio::signal_set childSignal_;
  asio::steady_timer stopTimer_;
  asio::steady_timer acceptRetry_;
  std::shared_ptr<int> httpConnections_ = std::make_shared<int>(0);
  std::shared_ptr<int> liveSessions_ = std::make_shared<int>(0);
  std::map<pid_t, std::shared_ptr<WsSession>> sessions_;
  int places_ = 0;
  bool stopping_ = false;
  bool loopback_ = true;
  uint16_t port_ = 0;
};

// One connection answered as HTTP until it becomes a WebSocket session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // count is the server's number of HTTP connections: taken here, given back on destruction.
  HttpSession(Server& server, tcp::socket&& socket, std::shared_ptr<int> count);
  ~HttpSession();
  void Start() { Read(); }

 private:
  using Response = http::response<http::span_body<const char>>;
  void Read();
  void OnRead(beast::error_code ec);
  void Answer(const http::request<http::empty_body>& req);
  void Send(Response&& response);
  void OnSent(beast::error_code ec, bool keepAlive);
  void Close();

  Server& server_;
  beast::tcp_stream stream_;
  std::string peer_;
  beast::flat_buffer buffer_{16384};
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<Response> response_;
  std::shared_ptr<int> count_;
};

// One visitor: the WebSocket and the program on its pty.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server& server, beast::tcp_stream&& stream, std::string peer);
  ~WsSession();

  // Accepts the upgrade and starts the program at the given size, or refuses the visitor
  // with 1013 when every place is taken.
  void Start(http::request<http::empty_body>&& request, WindowSize size);
  void Stop();          // the server is stopping: 1001, and the program hung up
  void ChildExited();   // reaped
  pid_t pid() const { return pid_; }

 private:
  void Refuse(http::request<http::empty_body>&& request);
  void OnAccepted(beast::error_code ec);
  void ReadOutput();
  void OnOutput(beast::error_code ec, std::size_t n);
  void GatherAndSend();
  void OnSent(beast::error_code ec);
  void ReadInput();
  void OnInput(beast::error_code ec, std::size_t n);
  void ReadInputAfter(Clock::duration wait);
  void ArmIdle();
  void End(const char* reason, websocket::close_reason code);
  void StartClose();
  void OnClosed();
  void CloseSocket();
  void HangUp();
  void MaybeFinish();

  Server& server_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string peer_;
  asio::posix::stream_descriptor master_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  RateLimit rate_;
  asio::steady_timer idle_, pause_, kill_, closeDeadline_;

  bool childAlive_ = false;
  bool wsOpen_ = false;       // accepted, and no close begun or seen
  bool wsDone_ = false;       // the connection is over
  bool sending_ = false;      // a write of output is under way
  bool closeAfterSend_ = false;
  bool hungUp_ = false;
  bool finished_ = false;
  websocket::close_reason closeReason_;
  std::string reason_;  // why the session ended, for the log

  std::array<char, 16384> output_{};
  std::size_t outputSize_ = 0;
  beast::flat_buffer input_;
  std::string pendingInput_;
  std::shared_ptr<int> live_;
};

}  // namespace serve
