// A connection's pings (--ping): one every interval while it is open, at most one being written
// at a time; a peer that leaves them unanswered for the Heartbeat's patience loses the
// connection.
#include "serve/follow.h"
#include "serve/server.h"

namespace serve {

void Link::StartHeartbeat() {
  const Clock::duration interval = server_.config().limits.ping;
  if (interval <= Clock::duration::zero()) return;  // Beast's own check of a silent peer holds
  heartbeat_ = Heartbeat(interval, Clock::now());
  OnHeartbeat();
}

void Link::OnHeartbeat() {
  if (!open_) return;
  switch (heartbeat_.Wake(Clock::now())) {
    case Heartbeat::Action::GiveUp: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(heartbeat_.patience()).count();
      SetReason("no answer to pings for " + std::to_string(seconds) + "s");
      Close(websocket::close_reason(websocket::close_code::going_away, "no pong"));
      return;
    }
    case Heartbeat::Action::Ping:
      if (!pinging_) {
        pinging_ = true;
        ws_.async_ping({}, [self = shared_from_this()](beast::error_code) { self->pinging_ = false; });
      }
      break;
    case Heartbeat::Action::None:
      break;
  }
  heartbeatTimer_.expires_at(heartbeat_.Due());
  heartbeatTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->OnHeartbeat();
  });
}

}  // namespace serve
