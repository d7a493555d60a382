// The server's pings on a session's WebSocket: one every interval, so that a proxy which
// closes idle connections always sees some, and the end of a connection whose peer has
// answered none for its patience (counted from the first ping it left unanswered).
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace serve {

class Heartbeat {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { None, Ping, GiveUp };

  // The longest a pong may take: a minute, or four pings where they come more often.
  static Clock::duration Patience(Clock::duration interval) {
    return std::min<Clock::duration>(std::chrono::seconds(60), 4 * interval);
  }

  Heartbeat() = default;
  Heartbeat(Clock::duration interval, Clock::time_point now)
      : interval_(interval), patience_(Patience(interval)), nextPing_(now + interval) {}

  // When Wake is next due.
  Clock::time_point Due() const {
    return unanswered_ ? std::min(nextPing_, *unanswered_ + patience_) : nextPing_;
  }
  // What is due at now: the end of a peer that has not answered, or a ping.
  Action Wake(Clock::time_point now) {
    if (unanswered_ && now >= *unanswered_ + patience_) return Action::GiveUp;
    if (now < nextPing_) return Action::None;
    if (!unanswered_) unanswered_ = now;
    nextPing_ = now + interval_;
    return Action::Ping;
  }
  // A pong: every ping so far is answered.
  void Answered() { unanswered_.reset(); }

  Clock::duration patience() const { return patience_; }

 private:
  Clock::duration interval_{};
  Clock::duration patience_{};
  Clock::time_point nextPing_{};
  std::optional<Clock::time_point> unanswered_;
};

}  // namespace serve
