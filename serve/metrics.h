// The server's figures for Prometheus (--metrics): counted where they happen, written out in
// the text exposition format when the metrics listener is asked. One thread: no locks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace serve {

class Metrics {
 public:
  using Clock = std::chrono::steady_clock;
  // Upper bounds of the key-to-frame histogram's buckets, in seconds.
  static constexpr std::array<double, 12> kLatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                             0.1,   0.25,   0.5,   1,    2.5,   5};

  Metrics();

  void SessionStarted() { ++started_; }
  // reason: one of the refusals' labels (full, address, stopping, restarting, rate, origin,
  // failed); ended: the session's end as the log tells it, put in its label by EndLabel.
  void Refused(std::string_view reason) { ++refused_[std::string(reason)]; }
  void Ended(std::string_view logged) { ++ended_[std::string(EndLabel(logged))]; }
  void Received(std::size_t bytes) { received_ += bytes; }
  void Sent(std::size_t bytes) { sent_ += bytes; }
  void KeyToFrame(Clock::duration latency);

  // Followers watching a session now: bumped by whoever lets one in and out.
  void FollowerJoined() { ++followers_; }
  void FollowerLeft() {
    if (followers_ > 0) --followers_;
  }
  int followers() const { return followers_; }
  // A message a follower sent, which is dropped.
  void FollowerInputIgnored(std::size_t) { ++followerInput_; }

  // What is read when asked rather than counted.
  struct Now {
    int sessions = 0;
    long long residentBytes = 0;
    std::string instance;  // --instance; empty: none
  };
  std::string Render(const Now& now) const;

  // The label of an end as the log tells it ("program ended with status 1" -> program_ended).
  static std::string_view EndLabel(std::string_view logged);

 private:
  unsigned long long started_ = 0;
  std::map<std::string, unsigned long long> refused_;
  std::map<std::string, unsigned long long> ended_;
  unsigned long long received_ = 0;
  unsigned long long sent_ = 0;
  std::array<unsigned long long, kLatencyBuckets.size()> buckets_{};  // each on its own, not cumulative
  unsigned long long latencies_ = 0;
  double latencySum_ = 0;
  int followers_ = 0;
  unsigned long long followerInput_ = 0;
};

// From a key's arrival on a session to the next output sent on it: a key waits for a write
// begun after it, so output already on its way when the key came does not count as its answer.
class KeyLatency {
 public:
  using Clock = std::chrono::steady_clock;
  void Key(Clock::time_point now) {
    if (!key_) key_ = now;
  }
  void Sending() {
    if (key_) answering_ = key_;
    key_.reset();
  }
  // The latency of the key the write just sent answered, if it answered one.
  std::optional<Clock::duration> Sent(Clock::time_point now) {
    if (!answering_) return std::nullopt;
    const Clock::duration latency = now - *answering_;
    answering_.reset();
    return latency;
  }

 private:
  std::optional<Clock::time_point> key_;
  std::optional<Clock::time_point> answering_;
};

// The server's resident memory, from /proc/self/statm; 0 where it cannot be read.
long long ResidentBytes();

}  // namespace serve
