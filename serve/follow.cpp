#include "serve/follow.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "serve/request_checks.h"
#include "serve/server.h"
#include "serve/session_stream.h"

namespace serve {

websocket::close_reason CloseWith(const CloseCode& code) {
  return websocket::close_reason(static_cast<websocket::close_code>(code.code), code.reason);
}

std::string QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == key) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return {};
}

std::string SessionMessage(const std::string& watch, const std::string& resume) {
  return R"({"session": {"watch": ")" + watch + R"(", "resume": ")" + resume + R"("}})";
}

std::string SizeMessage(int cols, int rows) {
  return R"({"size": {"cols": )" + std::to_string(cols) + R"(, "rows": )" + std::to_string(rows) + "}}";
}

std::string FollowersMessage(int count) { return R"({"followers": )" + std::to_string(count) + "}"; }

namespace {

// What ended a connection, in the log's words.
std::string Describe(beast::error_code ec) {
  if (ec == websocket::error::closed) return "visitor left";
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) return "message too large";
  if (ec == beast::error::timeout) return "connection timed out";
  if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
      ec == asio::error::not_connected || ec == http::error::end_of_stream) {
    return "connection lost";
  }
  if (ec == websocket::condition::protocol_violation) return "protocol error";  // ill-formed frames
  return "connection failed: " + ec.message();
}

}  // namespace

Link::Link(Server& server, beast::tcp_stream&& stream, std::string peer, std::string address,
           Connections::Ticket ticket)
    : ticket_(std::move(ticket)),
      server_(server),
      ws_(std::move(stream)),
      peer_(std::move(peer)),
      address_(std::move(address)),
      pause_(server.io()),
      closeDeadline_(server.io()),
      heartbeatTimer_(server.io()) {}

void Link::Accept(std::string handshake, std::function<void(bool)> then) {
  const Limits& limits = server_.config().limits;
  handshake_ = std::move(handshake);
  // A handshake, or the close of a refusal, gets no longer than a request does. With pings of
  // the server's own, they tell a silent peer; else Beast's single one does.
  ConfigureSessionStream(ws_, limits.maxMessageBytes, std::min(limits.closeTimeout, limits.requestTimeout),
                         limits.ping > Clock::duration::zero() ? Clock::duration::max() : limits.peerTimeout);
  // Called inside a read of ours, which holds the link. A close code outside the allowed
  // ranges is a protocol error: answered with 1002, where the stream would echo it.
  ws_.control_callback([this](websocket::frame_type kind, std::string_view) {
    if (kind == websocket::frame_type::pong) heartbeat_.Answered();
    if (kind != websocket::frame_type::close) return;
    const uint16_t code = ws_.reason().code;
    if (code != websocket::close_code::none) visitorCode_ = code;
    if (!open_ || CloseCodeAllowed(code) || code == websocket::close_code::none) return;
    SetReason("protocol error");
    Close(close_code::kProtocol);
  });
  ws_.async_accept(asio::buffer(handshake_), [self = shared_from_this(), then = std::move(then)](beast::error_code ec) {
    self->handshake_.clear();
    self->handshake_.shrink_to_fit();
    if (ec) {
      self->done_ = true;
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
      then(false);
      return;
    }
    self->open_ = true;
    self->StartHeartbeat();
    then(true);
  });
}

void Link::Listen(std::function<void(bool, std::string&&)> onMessage, std::function<void()> onGone) {
  onMessage_ = std::move(onMessage);
  onGone_ = std::move(onGone);
  if (done_) {
    Gone();
    return;
  }
  Read();
}

void Link::ReadNext(Clock::duration after) {
  if (done_ || reading_) return;
  if (after <= Clock::duration::zero()) {
    Read();
    return;
  }
  pause_.expires_after(after);
  pause_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->Read();
  });
}

void Link::Read() {
  if (done_ || reading_) return;
  reading_ = true;
  ws_.async_read(input_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void Link::OnRead(beast::error_code ec) {
  reading_ = false;
  if (ec) {
    if (!closing_) SetReason(Describe(ec));  // the end of a close of ours is no fault
    Gone();
    return;
  }
  if (!open_) {
    // A close of ours is under way: what comes now is not read, but the close is awaited.
    input_.consume(input_.size());
    Read();
    return;
  }
  const bool text = ws_.got_text();
  std::string data = beast::buffers_to_string(input_.data());
  input_.consume(input_.size());
  if (onMessage_) onMessage_(text, std::move(data));
}

void Link::Send(Payload message, bool text) {
  if (!open_ || closing_) return;
  queuedBytes_ += message->size();
  queue_.emplace_back(std::move(message), text);
  if (!writing_) Write();
}

void Link::Write() {
  if (queue_.empty()) {
    if (closing_ && !closeStarted_) {
      StartClose();
    } else if (onDrained_ && !closing_) {
      onDrained_();
    }
    return;
  }
  writing_ = true;
  ws_.text(queue_.front().second);
  ws_.async_write(asio::buffer(*queue_.front().first), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (!self->queue_.empty()) {
      if (!self->done_) self->queuedBytes_ -= self->queue_.front().first->size();
      self->queue_.pop_front();
    }
    if (ec || self->done_) {
      if (ec) self->SetReason(Describe(ec));
      self->Gone();
      return;
    }
    self->Write();
  });
}

void Link::Close(const CloseCode& code) { Close(CloseWith(code)); }

void Link::Close(websocket::close_reason reason) {
  if (done_ || closing_) return;
  open_ = false;
  closing_ = true;
  closeReason_ = reason;
  if (!writing_) StartClose();
  // A peer that does not answer the close, or does not read what is still being sent, loses
  // the connection anyway.
  closeDeadline_.expires_after(server_.config().limits.closeTimeout);
  closeDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && !self->done_) self->Gone();
  });
}

void Link::Drop(const CloseCode& code) {
  // What is being written now cannot be taken back; the rest goes.
  while (queue_.size() > (writing_ ? 1U : 0U)) {
    queuedBytes_ -= queue_.back().first->size();
    queue_.pop_back();
  }
  Close(code);
}

void Link::LimitSendBuffer(int bytes) {
  const int fd = beast::get_lowest_layer(ws_).socket().native_handle();
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void Link::StartClose() {
  closeStarted_ = true;
  ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) { self->Gone(); });
}

void Link::Gone() {
  if (done_ && !onGone_) return;
  const bool first = !done_;
  done_ = true;
  open_ = false;
  if (first) {
    pause_.cancel();
    heartbeatTimer_.cancel();
    closeDeadline_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // A write under way still holds its message until its handler runs.
    while (queue_.size() > (writing_ ? 1U : 0U)) queue_.pop_back();
    queuedBytes_ = 0;
  }
  // Told once, after the handlers under way have seen the close.
  if (auto gone = std::move(onGone_)) {
    onGone_ = nullptr;
    onMessage_ = nullptr;
    onDrained_ = nullptr;
    asio::post(server_.io(), std::move(gone));
  }
}

}  // namespace serve
