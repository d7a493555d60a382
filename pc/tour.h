// An unattended tour: keys that a host types for the program while it waits and nobody else
// types, so the program walks itself as it would for a user. The program says nothing and
// knows nothing of it. A tour is a list of stops, each known by what the screen shows there
// and the keys that lead on to the next; the host calls Idle while the program waits with no
// key to read, and UserActed for every key or mouse action of the user, who then has control
// until a minute passes without one; or, on a machine whose program says when the user has
// gone (Machine::programHandsBack), until it hands back, when the tour starts from its
// first stop again.
//
// One script serves two walks. The round walk (a booth's) goes over the path stops again and
// again, and from any stop it finds the screen at when a user leaves it. The walk once
// through (the export's, headless) takes every stop in order, the ones only it takes too, and
// then types the script's end keys; a screen that is not the stop it is due at ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct TourKey {
  uint8_t ch = 0;
  uint8_t scan = 0;  // with ch 0: an extended key
};

enum class StopKind : uint8_t {
  kPath,   // on both walks
  kAside,  // where a user may leave the round walk (which then finds itself there), never
           // waited at on its way; the walk once through takes it
  kOnce,   // the walk once through's alone: the round walk never looks for it
};

struct TourStop {
  std::string_view name;                  // for the log and the tests; the export's file name part
  std::string_view title;                 // the export's caption of its picture; empty: none taken
  std::vector<std::string_view> shows{};  // code page 437 texts that must all be on the screen
  int cursorRow = 0;                      // from 1: the cursor must show on that row; 0: any
  std::vector<TourKey> keys{};            // typed, all at once, to go on
  StopKind kind = StopKind::kPath;
  // The walk once through comes here with these keys, typed at the stop before in place of
  // its own, where that stop's keys lead somewhere else; empty: that stop's keys.
  std::vector<TourKey> via{};
};

struct TourScript {
  std::vector<TourStop> stops;
  std::size_t loopFrom = 0;  // after the last path stop, the round walk goes on at this one
  // Typed at the last stop by the walk once through, in place of its keys: they end the program.
  std::vector<TourKey> endKeys{};
};

enum class TourWalk : uint8_t { kRound, kOnce };

// The walk once through cannot go on: the screen is not the stop it is due at, or the program
// waits again after the end keys (stop: the script's stop count). Thrown out of the program's
// wait, as a headless host's exhausted script is.
struct TourLost : std::runtime_error {
  TourLost(std::size_t at, const std::string& why) : std::runtime_error(why), stop(at) {}
  std::size_t stop;
};

class Tour {
 public:
  static constexpr uint64_t kHandBackMs = 60'000;  // the user's time without a key
  static constexpr int kDefaultSeconds = 8;
  static constexpr int kMaxSeconds = 3600;

  // now: the host's own steady clock in milliseconds; the first stop's time starts there.
  Tour(const TourScript& script, int seconds, uint64_t now, TourWalk walk = TourWalk::kRound);

  // The program waits and has no key: when the stop's time is up (or the user's minute is
  // over), the keys of the stop the screen shows.
  void Idle(Machine& machine, uint64_t now);
  // A key or a mouse action of the user: the tour stands aside for a minute from now.
  void UserActed(uint64_t now);
  // When Idle next has something to do; a host that waits for keys wakes up then.
  uint64_t NextAction() const;

  bool userHasControl() const { return userHasControl_; }
  // The walk once through has typed its end keys.
  bool ended() const { return walk_ == TourWalk::kOnce && next_ == script_.stops.size(); }

  // The stops the tour typed at, in order, for tests.
  struct Visit {
    uint64_t at;
    std::size_t stop;
  };
  const std::vector<Visit>& visits() const { return visits_; }
  const TourScript& script() const { return script_; }
  // Called at every visit, with the screen as the tour found it, before its keys are typed.
  std::function<void(const Visit&, const Display&)> onVisit;

  // The stop the screen shows, looked for among the round walk's stops from `from` on
  // (wrapping round), so that of two stops alike the one the tour is due at wins;
  // stops.size() when none.
  std::size_t Find(const Display& display, std::size_t from) const;

 private:
  void Visited(Machine& machine, uint64_t now, std::size_t stop, const Display& display);

  const TourScript& script_;
  uint64_t dwellMs_;
  TourWalk walk_;
  std::size_t next_ = 0;       // the stop the tour expects to be at
  uint64_t since_;             // when the tour last typed, or the user last acted
  bool userHasControl_ = false;
  bool programHandsBack_ = false;  // as the machine said at the last Idle
  std::vector<Visit> visits_;
};

// The screen shows the stop: its texts, and the cursor on its row.
bool ShowsStop(const TourStop& stop, const Display& display);

// The keys a walk types at a stop to go on to the next one of that walk.
const std::vector<TourKey>& KeysAt(const TourScript& script, std::size_t stop, TourWalk walk);

// Parses a --tour argument's seconds: a whole number from 1 to Tour::kMaxSeconds.
bool ParseTourSeconds(std::string_view text, int& seconds);

}  // namespace pc
