// The cap on a visitor's input: a bucket of bytes that refills at a steady rate. A message
// larger than what is left is still taken whole; the reader then waits until the bucket is
// back above empty before it reads the next one, so a burst slows the sender (TCP pushes
// back) instead of filling the server's memory or the program's keyboard. A sender that
// keeps the bucket empty for long is flooding: OverFor tells how long it has.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace serve {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(double bytesPerSecond, double burst, Clock::time_point now)
      : rate_(bytesPerSecond), burst_(burst), tokens_(burst), last_(now) {}

  // Takes bytes from the bucket; answers how long to wait before reading more.
  Clock::duration Take(std::size_t bytes, Clock::time_point now) {
    Refill(now);
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ >= 0) {
      over_ = false;
      return Clock::duration::zero();
    }
    if (!over_) overSince_ = now;
    over_ = true;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-tokens_ / rate_));
  }

  // How long every message has had to wait, without a break; zero when the last did not.
  Clock::duration OverFor(Clock::time_point now) const { return over_ ? now - overSince_ : Clock::duration::zero(); }

 private:
  void Refill(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (seconds > 0) tokens_ = std::min(burst_, tokens_ + seconds * rate_);
  }

  double rate_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
  bool over_ = false;
  Clock::time_point overSince_{};
};

}  // namespace serve
