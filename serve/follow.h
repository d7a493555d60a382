// Presenting over a call: the pieces a presenter's session shares with its followers and with
// the page that comes back after a dropped connection. The close codes the page and the server
// both know (one table), the control messages, and Link: one WebSocket, whoever is at its end,
// with its messages sent one at a time from a queue the session can see the size of.
#pragma once

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/connections.h"
#include "serve/heartbeat.h"
#include "serve/rate_limit.h"

namespace serve {

class Server;

// How a connection was ended, and whether the page comes back by itself (resumable) or shows
// its notice and stops (final). The page holds the same table (web/lantern.js), with the
// notices.
struct CloseCode {
  uint16_t code;
  bool resumable;
  const char* reason;  // the close frame's reason
};
namespace close_code {
inline constexpr CloseCode kEnded{1000, false, "ended"};
inline constexpr CloseCode kStopping{1001, false, "stopping"};  // a restart's too: the program is gone
inline constexpr CloseCode kProtocol{1002, false, "protocol error"};
inline constexpr CloseCode kTooMuchInput{1008, false, "too much input"};
inline constexpr CloseCode kTooBig{1009, false, "message too large"};
inline constexpr CloseCode kCannotStart{1011, false, "cannot start"};
inline constexpr CloseCode kRestarting{1012, false, "restarting"};  // the server's kRestartCode
inline constexpr CloseCode kBusy{1013, false, "busy"};
inline constexpr CloseCode kIdle{4000, false, "idle"};
inline constexpr CloseCode kUnknownWatch{4001, false, "no such presentation"};
inline constexpr CloseCode kUnknownResume{4002, false, "no such session"};
inline constexpr CloseCode kTakenOver{4003, false, "taken over"};
inline constexpr CloseCode kPresenterEnded{4004, false, "The presenter has ended the presentation."};
inline constexpr CloseCode kTooSlow{4005, true, "too slow"};
inline constexpr CloseCode kTooManyFollowers{4006, false, "too many followers"};
inline constexpr CloseCode kAddressFull{4029, false, "too many from this address"};  // kAddressFullCode
}  // namespace close_code
inline constexpr std::array<CloseCode, 16> kCloseCodes = {
    close_code::kEnded,          close_code::kStopping,      close_code::kProtocol,     close_code::kTooMuchInput,
    close_code::kTooBig,         close_code::kCannotStart,   close_code::kRestarting,   close_code::kBusy,
    close_code::kIdle,           close_code::kAddressFull,
    close_code::kUnknownWatch,   close_code::kUnknownResume, close_code::kTakenOver,    close_code::kPresenterEnded,
    close_code::kTooSlow,        close_code::kTooManyFollowers};

boost::beast::websocket::close_reason CloseWith(const CloseCode& code);

// The value of key in a query ("watch=ID&cols=80"), empty when it is not there.
std::string QueryValue(std::string_view query, std::string_view key);

// The control messages the server sends, one JSON object each.
std::string SessionMessage(const std::string& watch, const std::string& resume);
std::string SizeMessage(int cols, int rows);
std::string FollowersMessage(int count);

// One WebSocket from its handshake to its close.
class Link : public std::enable_shared_from_this<Link> {
 public:
  using Clock = std::chrono::steady_clock;
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  using Payload = std::shared_ptr<const std::string>;

  // peer as the log shows it, address the client's as the caps count it.
  Link(Server& server, boost::beast::tcp_stream&& stream, std::string peer, std::string address,
       Connections::Ticket ticket);

  // Completes the handshake from these bytes; then(false) when it fails (no answer is owed).
  void Accept(std::string handshake, std::function<void(bool)> then);
  // The connection is a session's (or a follower's) now, no longer pending.
  void BecomeSession() { ticket_.BecomeSession(); }

  // Messages are read one at a time: the next only when ReadNext is called.
  void Listen(std::function<void(bool text, std::string&& data)> onMessage, std::function<void()> onGone);
  void ReadNext(Clock::duration after = Clock::duration::zero());

  void Send(Payload message, bool text);
  void Send(std::string message, bool text) { Send(std::make_shared<const std::string>(std::move(message)), text); }
  std::size_t queued() const { return queuedBytes_; }
  // Called whenever the last queued message has been written.
  void OnDrained(std::function<void()> call) { onDrained_ = std::move(call); }

  // Closes after what is queued has gone; Drop closes now, dropping it.
  void Close(const CloseCode& code);
  void Close(boost::beast::websocket::close_reason reason);
  void Drop(const CloseCode& code);
  // A smaller send buffer in the kernel: a follower's messages wait in the queue, where the
  // session sees them, not in megabytes of socket buffer.
  void LimitSendBuffer(int bytes);

  bool open() const { return open_; }  // accepted, and no close begun or seen
  bool done() const { return done_; }  // the connection is over
  const std::string& peer() const { return peer_; }
  const std::string& address() const { return address_; }
  const std::string& reason() const { return reason_; }  // why it went, in the log's words
  // The close code the visitor sent, if it sent one.
  std::optional<uint16_t> visitorCode() const { return visitorCode_; }
  void SetReason(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
  }

 private:
  void Read();
  void OnRead(boost::beast::error_code ec);
  void Write();
  void StartClose();
  void Gone();
  void StartHeartbeat();  // ws_ping.cpp
  void OnHeartbeat();

  Connections::Ticket ticket_;  // first: given back after everything else has gone
  Server& server_;
  Stream ws_;
  std::string peer_;
  std::string address_;
  std::string handshake_;
  boost::asio::steady_timer pause_, closeDeadline_, heartbeatTimer_;
  Heartbeat heartbeat_;
  bool pinging_ = false;  // a ping is being written
  boost::beast::flat_buffer input_;
  std::deque<std::pair<Payload, bool>> queue_;
  std::size_t queuedBytes_ = 0;
  std::function<void(bool, std::string&&)> onMessage_;
  std::function<void()> onGone_;
  std::function<void()> onDrained_;
  boost::beast::websocket::close_reason closeReason_;
  std::optional<uint16_t> visitorCode_;
  std::string reason_;
  bool open_ = false, done_ = false, writing_ = false, closing_ = false, closeStarted_ = false;
  bool reading_ = false;
};

}  // namespace serve
