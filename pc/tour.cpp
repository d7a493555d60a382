/*
 * Recognises which stop a text screen shows and types the keys that lead on from it once the wait
 * is over. Idle drives this: NextAction gives the due time, ShowsStop or Find matches the screen,
 * and Visited logs the stop and pushes the keys KeysAt picks. next_ holds the stop due and since_
 * the start of the current wait, which UserActed and Idle both restart.
 */
#include "pc/tour.h"

#include <charconv>
#include <cstring>

#include "pc/codepage437.h"

namespace pc {
namespace {

// A booth runs for days: the log keeps the latest visits only.
constexpr std::size_t kVisitsKept = 4096;

// Cells are two bytes with the character first, so a row of 80 takes 160. The text must lie within
// one row: five characters are tried at columns 0 to 75, and more than 80 never match.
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

// Display rows count from 0 and stop rows from 1: cursorRow 5 in a stop needs 4 in the display.
bool CursorFits(const TourStop& stop, const Display& display) {
  return stop.cursorRow == 0 || (!display.cursorHidden && display.cursorRow + 1 == stop.cursorRow);
}

// What of the stop the screen lacks, for the walk once through's error.
std::string Lacking(const TourStop& stop, const Display& display) {
  for (std::string_view text : stop.shows) {
    if (ScreenHolds(display, text)) continue;
    std::string utf8;
    for (char c : text) utf8 += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
    return "the screen does not show \"" + utf8 + "\"";
  }
  // Called only after ShowsStop has failed, so with all the texts found the cursor must be the
  // cause.
  return "the cursor is not on row " + std::to_string(stop.cursorRow);
}

}  // namespace

bool ShowsStop(const TourStop& stop, const Display& display) {
  if (!CursorFits(stop, display)) return false;
  for (std::string_view text : stop.shows) {
    if (!ScreenHolds(display, text)) return false;
  }
  return true;
}

const std::vector<TourKey>& KeysAt(const TourScript& script, std::size_t stop, TourWalk walk) {
  if (walk == TourWalk::kRound) return script.stops[stop].keys;
  // The last stop is handled first, as it has no following stop whose via could be read.
  if (stop + 1 == script.stops.size()) return script.endKeys;
  const TourStop& next = script.stops[stop + 1];
  return next.via.empty() ? script.stops[stop].keys : next.via;
}

Tour::Tour(const TourScript& script, int seconds, uint64_t now, TourWalk walk)
    : script_(script), dwellMs_(static_cast<uint64_t>(seconds) * 1000), walk_(walk), since_(now) {}

uint64_t Tour::NextAction() const {
  if (!userHasControl_) return since_ + dwellMs_;
  return programHandsBack_ ? UINT64_MAX : since_ + kHandBackMs;
}

void Tour::UserActed(uint64_t now) {
  userHasControl_ = true;
  since_ = now;
}

std::size_t Tour::Find(const Display& display, std::size_t from) const {
  const std::size_t n = script_.stops.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (from + k) % n;
    if (script_.stops[i].kind != StopKind::kOnce && ShowsStop(script_.stops[i], display)) return i;
  }
  return n;
}

void Tour::Idle(Machine& machine, uint64_t now) {
  programHandsBack_ = machine.programHandsBack;
  if (machine.tourHandBack) {
    // The program has started again for the next user: the tour too, a stop's time from now.
    machine.tourHandBack = false;
    userHasControl_ = false;
    since_ = now;
    next_ = 0;
  }
  // Returning here leaves since_ as it is, so keys still buffered only put the visit off to a
  // later call.
  if (now < NextAction() || machine.KeysBuffered() != 0 || script_.stops.empty()) return;
  userHasControl_ = false;
  since_ = now;
  const Display display = machine.Visible();
  const std::size_t n = script_.stops.size();
  if (walk_ == TourWalk::kOnce) {
    if (next_ == n) throw TourLost(n, "the program waited again after the tour's end keys");
    if (!ShowsStop(script_.stops[next_], display)) throw TourLost(next_, Lacking(script_.stops[next_], display));
    Visited(machine, now, next_, display);
    ++next_;
    return;
  }
  const std::size_t i = Find(display, next_);
  // Somewhere the tour does not know: it looks again after a stop's time.
  if (i == n) return;
  Visited(machine, now, i, display);
  // Due next: the path stop after this one, or round again.
  next_ = i + 1;
  while (next_ < n && script_.stops[next_].kind != StopKind::kPath) ++next_;
  if (next_ == n) next_ = script_.loopFrom;
}

void Tour::Visited(Machine& machine, uint64_t now, std::size_t stop, const Display& display) {
  // Dropping half at once, 2048 of 4096, keeps the shift of the remaining entries rare.
  if (visits_.size() == kVisitsKept) visits_.erase(visits_.begin(), visits_.begin() + kVisitsKept / 2);
  visits_.push_back({now, stop});
  if (onVisit) onVisit(visits_.back(), display);
  for (const TourKey& key : KeysAt(script_, stop, walk_)) machine.PushKey(key.ch, key.scan);
}

bool ParseTourSeconds(std::string_view text, int& seconds) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end test refuses "8s", and an
  // overflow comes back in ec. The caller's seconds changes only on success.
  if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < 1 || value > Tour::kMaxSeconds) return false;
  seconds = value;
  return true;
}

}  // namespace pc
