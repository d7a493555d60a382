#include "pc/tour.h"

#include <charconv>
#include <cstring>

namespace pc {
namespace {

// A booth runs for days: the log keeps the latest visits only.
constexpr std::size_t kVisitsKept = 4096;

bool ScreenHolds(const Display& display, std::string_view text) {
  if (text.empty()) return true;
  for (int row = 0; row < display.rows; ++row) {
    const uint8_t* cells = display.cells + row * 160;
    for (int col = 0; col + static_cast<int>(text.size()) <= 80; ++col) {
      bool match = true;
      for (std::size_t i = 0; i < text.size() && match; ++i) {
        match = cells[(static_cast<std::size_t>(col) + i) * 2] == static_cast<uint8_t>(text[i]);
      }
      if (match) return true;
    }
  }
  return false;
}

}  // namespace

bool ShowsStop(const TourStop& stop, const Display& display) {
  if (stop.cursorRow != 0 && (display.cursorHidden || display.cursorRow + 1 != stop.cursorRow)) return false;
  for (std::string_view text : stop.shows) {
    if (!ScreenHolds(display, text)) return false;
  }
  return true;
}

Tour::Tour(const TourScript& script, int seconds, uint64_t now)
    : script_(script), dwellMs_(static_cast<uint64_t>(seconds) * 1000), since_(now) {}

uint64_t Tour::NextAction() const { return since_ + (userHasControl_ ? kHandBackMs : dwellMs_); }

void Tour::UserActed(uint64_t now) {
  userHasControl_ = true;
  since_ = now;
}

std::size_t Tour::Find(const Display& display, std::size_t from) const {
  const std::size_t n = script_.stops.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (from + k) % n;
    if (ShowsStop(script_.stops[i], display)) return i;
  }
  return n;
}

void Tour::Idle(Machine& machine, uint64_t now) {
  if (now < NextAction() || machine.KeysBuffered() != 0 || script_.stops.empty()) return;
  userHasControl_ = false;
  since_ = now;
  const Display display = machine.Visible();
  const std::size_t i = Find(display, next_);
  // Somewhere the tour does not know: it looks again after a stop's time.
  if (i == script_.stops.size()) return;
  if (visits_.size() == kVisitsKept) visits_.erase(visits_.begin(), visits_.begin() + kVisitsKept / 2);
  visits_.push_back({now, i});
  if (onVisit) onVisit(visits_.back(), display);
  for (const TourKey& key : script_.stops[i].keys) machine.PushKey(key.ch, key.scan);
  next_ = i + 1;
  if (next_ == script_.stops.size() || !script_.stops[next_].onPath) next_ = script_.loopFrom;
}

bool ParseTourSeconds(std::string_view text, int& seconds) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < 1 || value > Tour::kMaxSeconds) return false;
  seconds = value;
  return true;
}

}  // namespace pc
