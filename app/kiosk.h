// The presentation at a booth: nothing a visitor types ends it (Esc, Q and Quit start it again
// from its title, with the calculator's inputs zero), an operator's sequence of keys ends it,
// and a visitor who has gone is noticed: after a while without a key or a click a notice
// counts down, and at zero the presentation starts again for the next visitor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr int kDefaultResetAfterSeconds = 90;
inline constexpr int kCountdownSeconds = 15;

struct KioskSettings {
  // Esc, Q and Quit start the presentation again instead of ending it. Off: they end it, and
  // only the idle reset is the kiosk's.
  bool locked = true;
  // Typed one after the other outside the calculator, they end the program with exit code 0;
  // empty: only a signal ends it. Letters count in either case.
  std::string exitKeys;
  // Seconds without a key or a click of the user's before the countdown; 0: never.
  int resetAfterSeconds = kDefaultResetAfterSeconds;
};

// What a kiosk has done, for whoever watches it run.
struct KioskFigures {
  uint64_t starts = 0;   // runs of the presentation from its title
  uint64_t notices = 0;  // countdowns shown
  uint64_t stays = 0;    // countdowns a key or a click ended
};

// The notice's text with that many seconds left.
std::string CountdownText(int seconds);
// The notice's rectangle, rows and columns from 1.
inline constexpr uint8_t kNoticeLeft = 15, kNoticeTop = 12, kNoticeRight = 66, kNoticeBottom = 14;

// The presentation, started again and again on the current machine from the units' start-ups
// on; it ends only through the process's end (a signal at a wait, the exit keys, or without
// `locked` Esc and Q).
[[noreturn]] void RunKiosk(const KioskSettings& settings, KioskFigures* figures = nullptr);

}  // namespace app
