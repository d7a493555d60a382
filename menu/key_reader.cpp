#include "menu/key_reader.h"

#include "console/console_layer.h"
#include "menu/menu_engine.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "screen/video.h"

namespace menu {
namespace {

constexpr uint8_t kNumLock = 0x20;
namespace scan = pc::keys::scan;
// The BIOS tick count starts again from 0 at midnight, after this many ticks.
constexpr int32_t kTicksPerDay = 0x1800B0;

// Whole seconds of waiting, counted as 18 ticks each.
int32_t ElapsedSeconds(uint32_t start, uint32_t now) {
  int32_t ticks = static_cast<int32_t>(now) - static_cast<int32_t>(start);
  if (ticks < 0) ticks += kTicksPerDay;  // the wait went past midnight
  return ticks / 18;
}

uint8_t ClassifyExtended(uint8_t scan, MenuKind kind) {
  MenuState& s = Unit();
  uint8_t result = kKeyNothing;
  if (kind == MenuKind::Vertical) {
    if (scan == scan::kUp || scan == scan::kShiftTab) {
      result = kKeyUp;
    } else if (scan == scan::kDown) {
      result = kKeyDown;
    } else if (scan == scan::kLeft && s.SideKeysSelect) {
      result = kKeyTakeLeft;
    } else if (scan == scan::kRight && s.SideKeysSelect) {
      result = kKeyTakeRight;
    }
  } else {
    if (scan == scan::kUp && s.UpDownKeysReturn) {
      result = kKeyEndUp;
    } else if (scan == scan::kDown && s.UpDownKeysReturn) {
      result = kKeyEndDown;
    } else if (scan == scan::kLeft || scan == scan::kShiftTab) {
      result = kKeyLeft;
    } else if (scan == scan::kRight) {
      result = kKeyRight;
    }
  }
  // A hot key wins over whatever the key means to the menu.
  if (s.HotKeyList.find(static_cast<char>(scan)) != std::string::npos) {
    s.HotKeyHit = true;
    result = scan;
  }
  return result;
}

// Looks at the mouse once: the wheel's notches and a left click inside the menu's rectangle
// wait in the running menu until they are handed out. True when one is waiting.
bool PollMouse() {
  screen::ScreenState& shared = screen::Unit();
  RunningMenu& run = Running();
  const pc::mouse::Clicks clicks = pc::mouse::Presses(pc::mouse::kLeft);
  run.wheel += pc::mouse::GetState().wheel;
  const int top = run.top - shared.MenuRowShift, bottom = run.bottom - shared.MenuRowShift;
  if (clicks.count > 0 && clicks.col >= run.left && clicks.col <= run.right && clicks.row >= top &&
      clicks.row <= bottom) {
    run.clickPending = true;
    run.clickCol = clicks.col;
    run.clickRow = clicks.row;
  }
  return run.wheel != 0 || run.clickPending;
}

// A waiting mouse event as a menu key: a notch of the wheel is Up or Down, a click is a key
// without a meaning of its own (the running menu's click tells the menu kind where it was).
uint8_t MouseKey(MenuKind kind) {
  RunningMenu& run = Running();
  if (run.wheel != 0) {
    const uint8_t scan = run.wheel < 0 ? scan::kUp : scan::kDown;
    run.wheel += run.wheel < 0 ? 1 : -1;
    return ClassifyExtended(scan, kind);
  }
  run.clickPending = false;
  run.click = true;
  return kKeyNothing;
}

// Tells the key poll when the wait must look again without a key: at once when the time is
// up, at the next tick for the idle hook, at the tick the time-out ends; else not before a key.
void LookAgain(uint32_t start, bool timedOut) {
  const MenuState& s = Unit();
  pc::Machine& m = pc::M();
  m.LookAgainOnInput();
  if (timedOut) {
    m.LookAgainAt(0);
    return;
  }
  if (s.MenuIdleHook != nullptr) m.LookAgainAtTick(static_cast<uint32_t>((m.Ticks() + 1) % kTicksPerDay));
  // Timed out once more than MenuTimeout whole seconds (of 18 ticks) have passed; a wait of a
  // day or more never is.
  const int64_t ticks = (static_cast<int64_t>(s.MenuTimeout) + 1) * 18;
  if (s.MenuTimeout > 0 && ticks < kTicksPerDay) {
    m.LookAgainAtTick(static_cast<uint32_t>((start + ticks) % kTicksPerDay));
  }
}

}  // namespace

uint8_t ReadMenuKey(uint8_t current, MenuKind kind) {
  RunningMenu& run = Running();
  MenuState& s = Unit();
  uint8_t result = kKeyNothing;
  s.HotKeyHit = false;
  run.enter = false;
  run.esc = false;
  run.click = false;
  // The rest of a turn of the wheel, or a click that came with it.
  if (run.wheel != 0 || run.clickPending) return MouseKey(kind);

  const uint32_t start = pc::M().Ticks();
  bool timedOut = false;
  bool mouse = false;
  do {
    if (s.MenuIdleHook != nullptr) s.MenuIdleHook();
    if (!screen::Unit().EnhancedKeyboard) {
      // Keypad arrows act as arrows on keyboards without separate arrow keys.
      pc::bios::SetKeyboardFlags(static_cast<uint8_t>(pc::bios::KeyboardFlags() & ~kNumLock));
    }
    if (s.MenuMouse) mouse = PollMouse();
    if (s.MenuTimeout > 0) timedOut = s.MenuTimeout < ElapsedSeconds(start, pc::M().Ticks());
    LookAgain(start, timedOut);
  } while (!mouse && !pc::KeyPressed() && !timedOut);

  if (mouse && !timedOut) return MouseKey(kind);
  const uint8_t key = timedOut ? kKeyEsc : pc::ReadKey();

  if (key == 0) {
    result = ClassifyExtended(pc::ReadKey(), kind);
  } else if (key == kKeyEnter) {
    result = current <= kChoiceTableRows ? run.choices[current] : kNotAChoice;
    run.enter = true;
  } else if (key == kKeyEsc) {
    if (s.MenuEscape) {
      run.esc = true;
      result = kKeyEsc;
    }
  } else if (key == pc::keys::kSpace || key == pc::keys::kTab) {
    result = kind == MenuKind::Vertical ? kKeyDown : kKeyRight;
  } else {
    result = console::UpCaseChar(key);
  }
  return result;
}

}  // namespace menu
