// One visitor's session: the handshake first, then the program; its output goes out as
// binary messages, written one at a time (a visitor who stops reading stops the program's
// output, not the server); binary messages from the page are keys for the pty, text messages
// resize it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "serve/pty_child.h"
#include "serve/server.h"
#include "serve/session_stream.h"

namespace serve {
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

std::string Duration(Clock::duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return std::to_string(seconds / 60) + "m" + std::to_string(seconds % 60) + "s";
}

std::string Count(int n) { return std::to_string(n) + (n == 1 ? " session" : " sessions"); }

// The program leads its own process group, so whatever it started goes with it; until its
// setsid has run there is no such group yet, and the signal goes to the program alone.
void SignalProgram(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

}  // namespace

WsSession::WsSession(Server& server, beast::tcp_stream&& stream, std::string peer, std::string address,
                     Connections::Ticket ticket)
    : ticket_(std::move(ticket)),
      server_(server),
      ws_(std::move(stream)),
      peer_(std::move(peer)),
      address_(std::move(address)),
      master_(server.io()),
      started_(Clock::now()),
      rate_(server.config().limits.inputBytesPerSecond, server.config().limits.inputBurst, started_),
      idle_(server.io()),
      pause_(server.io()),
      kill_(server.io()),
      closeDeadline_(server.io()),
      resize_(server.io()),
      heartbeatTimer_(server.io()) {}

void WsSession::Start(std::string handshake, WindowSize size) {
  const Limits& limits = server_.config().limits;
  handshake_ = std::move(handshake);
  size_ = size;
  // A handshake, or the close of a refusal, gets no longer than a request does.
  // With pings of the server's own, they tell a silent peer; else Beast's single one does.
  ConfigureSessionStream(ws_, limits.maxMessageBytes, std::min(limits.closeTimeout, limits.requestTimeout),
                         limits.ping > Clock::duration::zero() ? Clock::duration::max() : limits.peerTimeout);
  // Called inside a read of ours, which holds the session.
  ws_.control_callback([this](websocket::frame_type kind, std::string_view) {
    if (kind == websocket::frame_type::close) OnCloseFrame();
    if (kind == websocket::frame_type::pong) heartbeat_.Answered();
  });
  ws_.async_accept(asio::buffer(handshake_),
                   [self = shared_from_this()](beast::error_code accepted) { self->OnAccepted(accepted); });
}

// Accepted only to say why; the connection counts as pending until it has gone.
void WsSession::Refuse(NoPlace why) {
  Refusal refusal = RefusalOf(why, server_.config());
  server_.LogConnection(peer_ + " refused: " + refusal.logged);
  server_.metrics().Refused(refusal.metric);
  closeReason_ = std::move(refusal.close);
  ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
}

void WsSession::OnAccepted(beast::error_code ec) {
  if (ec) {
    // Beast has answered what was wrong with the handshake; no program was started for it.
    server_.LogConnection(peer_ + " refused: not a WebSocket handshake (" + ec.message() + ")");
    CloseSocket();
    return;
  }
  // A place is taken once the handshake has succeeded, so that handshakes under way hold none.
  if (const std::optional<NoPlace> none = server_.TakeSessionPlace(address_)) {
    Refuse(*none);
    return;
  }
  placeTaken_ = true;
  auto givePlaceBack = [this] {
    placeTaken_ = false;
    server_.Finished(-1, address_);
  };
  const Config& config = server_.config();
  SpawnRequest launch{config.program, config.args, config.env, size_.cols, size_.rows, config.identity,
                      config.sessionLimits};
  if (!config.recordDir.empty()) {
    static unsigned long long recorded = 0;  // one thread: the sessions are counted in order
    launch.args.push_back("--record");
    launch.args.push_back(RecordingPath(config.recordDir, static_cast<long long>(std::time(nullptr)), ++recorded));
  }
  std::string error;
  int channel = -1;
  if (!Announcements::MakeChannel(channel, launch.eventsFd, error)) server_.LogConnection(peer_ + ": " + error);
  PtyChild child;
  const bool spawned = SpawnOnPty(launch, child, error);
  if (launch.eventsFd >= 0) close(launch.eventsFd);
  if (spawned && channel >= 0) {
    announcements_ = std::make_shared<Announcements>(
        server_.io(), channel, [weak = weak_from_this()](const std::string& message) {
          if (const auto self = weak.lock()) self->Control(message);
        });
  } else if (channel >= 0) {
    close(channel);
  }
  if (!spawned) {
    server_.LogConnection(peer_ + " could not be served: " + error);
    server_.metrics().Refused("failed");
    closeReason_ = websocket::close_reason(websocket::close_code::internal_error, "cannot start");
    ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
    givePlaceBack();
    return;
  }
  ticket_.BecomeSession();
  pid_ = child.pid;
  childAlive_ = true;
  master_.assign(child.master, ec);
  master_.non_blocking(true, ec);
  server_.Register(pid_, shared_from_this());
  wsOpen_ = true;
  ws_.binary(true);
  server_.LogConnection(peer_ + " connected, " + Count(server_.sessions()));
  server_.metrics().SessionStarted();
  ArmIdle();
  StartHeartbeat();
  if (announcements_) announcements_->Start();
  ReadOutput();
  ReadInput();
}

// A close code outside the allowed ranges is a protocol error: answered with 1002, where the
// stream itself would echo it.
void WsSession::OnCloseFrame() {
  if (!wsOpen_ || CloseCodeAllowed(ws_.reason().code) || ws_.reason().code == websocket::close_code::none) return;
  reason_ = "protocol error";
  wsOpen_ = false;
  HangUp();
  idle_.cancel();
  closeReason_ = websocket::close_reason(websocket::close_code::protocol_error);
  ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) { self->OnClosed(); });
}

// The last size asked for, at most one every resizeInterval: each one has the program draw
// its whole screen again.
void WsSession::Resize(WindowSize size) {
  pendingSize_ = size;
  if (resizeArmed_) return;
  const Clock::time_point due = resized_ + server_.config().limits.resizeInterval;
  if (Clock::now() >= due) {
    ApplyResize();
    return;
  }
  resizeArmed_ = true;
  resize_.expires_at(due);
  resize_.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->resizeArmed_ = false;
    if (!ec) self->ApplyResize();
  });
}

void WsSession::ApplyResize() {
  if (!pendingSize_ || !childAlive_) return;
  SetWindowSize(master_.native_handle(), pendingSize_->cols, pendingSize_->rows);
  pendingSize_.reset();
  resized_ = Clock::now();
}

void WsSession::ReadOutput() {
  master_.async_read_some(asio::buffer(output_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->OnOutput(ec, n);
  });
}

void WsSession::OnOutput(beast::error_code ec, std::size_t n) {
  if (ec) {
    // EIO: every end of the pty is closed, the program is over. Its last output has been sent.
    End("program ended", websocket::close_reason(websocket::close_code::normal, "ended"));
    return;
  }
  if (!wsOpen_ || closeAfterSend_) {
    ReadOutput();  // nobody to show it to; drained so the program can finish
    return;
  }
  // A screen update comes as many small writes: what more of it has arrived by the time the
  // server gets round to sending goes in the same message, so the browser handles one event
  // rather than dozens. No waiting for more: a key's answer goes out at once.
  outputSize_ = n;
  asio::post(server_.io(), [self = shared_from_this()] { self->GatherAndSend(); });
}

void WsSession::GatherAndSend() {
  if (sending_) {
    outputWaiting_ = true;  // sent when the text message has gone
    return;
  }
  beast::error_code ec;
  while (outputSize_ < output_.size()) {
    const std::size_t more =
        master_.read_some(asio::buffer(output_.data() + outputSize_, output_.size() - outputSize_), ec);
    if (ec) break;  // nothing more for now; an end of the program shows on the next read
    outputSize_ += more;
  }
  if (!wsOpen_ || closeAfterSend_) {
    ReadOutput();
    return;
  }
  sending_ = true;
  server_.metrics().Sent(outputSize_);
  latency_.Sending();
  ws_.async_write(asio::buffer(output_.data(), outputSize_),
                  [self = shared_from_this()](beast::error_code sent, std::size_t) { self->OnSent(sent); });
}

void WsSession::OnSent(beast::error_code ec) {
  AfterWrite(ec);
  if (!controls_.empty()) SendControl();
  ReadOutput();
  MaybeFinish();
}

// After a write of either kind: a failed one ends the connection, a close that waited for it
// begins.
void WsSession::AfterWrite(beast::error_code ec) {
  sending_ = false;
  if (const auto latency = latency_.Sent(Clock::now()); latency && !ec) server_.metrics().KeyToFrame(*latency);
  if (ec && wsOpen_) {
    wsOpen_ = false;
    wsDone_ = true;
    if (reason_.empty()) reason_ = Describe(ec);
    CloseSocket();
    HangUp();
  } else if (closeAfterSend_) {
    closeAfterSend_ = false;
    StartClose();
  }
}

// What the program says it shows, for the visitor's page; a follower's page would be given
// the same message here.
void WsSession::Control(const std::string& message) {
  if (!wsOpen_ || closeAfterSend_) return;
  controls_.Push(message);
  if (!sending_) SendControl();
}

void WsSession::SendControl() {
  if (!wsOpen_ || closeAfterSend_) {
    controls_.Clear();
    return;
  }
  sending_ = true;
  controlOut_ = controls_.front();
  controls_.Pop();
  ws_.text(true);
  ws_.async_write(asio::buffer(controlOut_),
                  [self = shared_from_this()](beast::error_code sent, std::size_t) { self->OnControlSent(sent); });
}

void WsSession::OnControlSent(beast::error_code ec) {
  ws_.binary(true);
  AfterWrite(ec);
  if (outputWaiting_) {
    outputWaiting_ = false;
    GatherAndSend();  // sends it, or drains it when the connection is gone
  } else if (!controls_.empty()) {
    SendControl();
  }
  MaybeFinish();
}

void WsSession::ReadInput() {
  ws_.async_read(input_, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->OnInput(ec, n); });
}

void WsSession::OnInput(beast::error_code ec, std::size_t n) {
  if (ec) {
    if (wsOpen_ && reason_.empty()) reason_ = Describe(ec);
    wsOpen_ = false;
    wsDone_ = true;
    closeDeadline_.cancel();
    CloseSocket();
    HangUp();
    MaybeFinish();
    return;
  }
  if (!wsOpen_) return;  // a close of ours is under way
  const Clock::time_point now = Clock::now();
  server_.metrics().Received(n);
  const Clock::duration wait = rate_.Take(n, now);
  if (rate_.OverFor(now) > server_.config().limits.flood) {
    End("too much input", websocket::close_reason(websocket::close_code::policy_error, "too much input"));
    return;
  }
  if (ws_.got_text()) {
    WindowSize size;
    if (ParseSizeMessage(beast::buffers_to_string(input_.data()), size)) Resize(size);
    input_.consume(input_.size());
    ReadInputAfter(wait);
    return;
  }
  ArmIdle();  // a key; a resize alone does not keep a session
  latency_.Key(now);
  pendingInput_ = beast::buffers_to_string(input_.data());
  input_.consume(input_.size());
  // The next message is read only when the program has these keys: a flood waits in TCP.
  asio::async_write(master_, asio::buffer(pendingInput_),
                    [self = shared_from_this(), wait](beast::error_code written, std::size_t) {
                      if (written) return;  // the program is ending; its output says so
                      self->ReadInputAfter(wait);
                    });
}

void WsSession::ReadInputAfter(Clock::duration wait) {
  if (!wsOpen_) return;
  if (wait <= Clock::duration::zero()) {
    ReadInput();
    return;
  }
  pause_.expires_after(wait);
  pause_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->wsOpen_) self->ReadInput();
  });
}

void WsSession::ArmIdle() {
  idle_.expires_after(server_.config().limits.idle);
  idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->End("idle", websocket::close_reason(static_cast<websocket::close_code>(4000), "idle"));
  });
}

void WsSession::Stop(bool restarting) {
  if (restarting) {
    End("server restarting", websocket::close_reason(kRestartCode, "restarting"));
  } else {
    End("server stopping", websocket::close_reason(websocket::close_code::going_away, "stopping"));
  }
}

void WsSession::ChildExited(int status) {
  status_ = status;
  childAlive_ = false;
  kill_.cancel();
  MaybeFinish();
}

void WsSession::End(const char* reason, websocket::close_reason code) {
  if (reason_.empty()) reason_ = reason;
  HangUp();
  idle_.cancel();
  heartbeatTimer_.cancel();
  if (!wsOpen_) return;
  wsOpen_ = false;
  closeReason_ = code;
  if (sending_) {
    closeAfterSend_ = true;
  } else {
    StartClose();
  }
  // A peer that does not answer the close, or does not read what is still being sent, loses
  // the connection anyway.
  closeDeadline_.expires_after(server_.config().limits.closeTimeout);
  closeDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && !self->wsDone_) {
      self->wsDone_ = true;
      self->CloseSocket();
      self->MaybeFinish();
    }
  });
}

void WsSession::StartClose() {
  ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) { self->OnClosed(); });
}

void WsSession::OnClosed() {
  wsDone_ = true;
  closeDeadline_.cancel();
  CloseSocket();
  MaybeFinish();
}

void WsSession::CloseSocket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

void WsSession::HangUp() {
  if (hungUp_ || !childAlive_) return;
  hungUp_ = true;
  SignalProgram(pid_, SIGHUP);
  kill_.expires_after(server_.config().limits.killGrace);
  kill_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->childAlive_) SignalProgram(self->pid_, SIGKILL);
  });
}

void WsSession::MaybeFinish() {
  if (finished_ || childAlive_ || !wsDone_ || sending_ || !placeTaken_) return;
  finished_ = true;
  if (announcements_) announcements_->Stop();
  idle_.cancel();
  pause_.cancel();
  closeDeadline_.cancel();
  resize_.cancel();
  heartbeatTimer_.cancel();
  // An end the server did not ask for is told: a forbidden system call above all.
  if (WIFSIGNALED(status_)) {
    const int sig = WTERMSIG(status_);
    if (!hungUp_ || (sig != SIGHUP && sig != SIGKILL)) {
      reason_ = sig == SIGSYS ? "program killed for a forbidden system call"
                              : "program killed by signal " + std::to_string(sig);
    }
  } else if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0 && reason_ == "program ended") {
    reason_ += " with status " + std::to_string(WEXITSTATUS(status_));
  }
  placeTaken_ = false;
  server_.metrics().Ended(reason_);
  server_.Finished(pid_, address_);
  server_.Log(peer_ + " disconnected (" + reason_ + ") after " + Duration(Clock::now() - started_) + ", " +
              Count(server_.sessions()));
}

}  // namespace serve
