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
  uint8_t result = kKeyNothing;
  if (kind == MenuKind::Vertical) {
    if (scan == scan::kUp || scan == scan::kShiftTab) {
      result = kKeyUp;
    } else if (scan == scan::kDown) {
      result = kKeyDown;
    } else if (scan == scan::kLeft && SideKeysSelect) {
      result = kKeyTakeLeft;
    } else if (scan == scan::kRight && SideKeysSelect) {
      result = kKeyTakeRight;
    }
  } else {
    if (scan == scan::kUp && UpDownKeysReturn) {
      result = kKeyEndUp;
    } else if (scan == scan::kDown && UpDownKeysReturn) {
      result = kKeyEndDown;
    } else if (scan == scan::kLeft || scan == scan::kShiftTab) {
      result = kKeyLeft;
    } else if (scan == scan::kRight) {
      result = kKeyRight;
    }
  }
  // A hot key wins over whatever the key means to the menu.
  if (HotKeyList.find(static_cast<char>(scan)) != std::string::npos) {
    HotKeyHit = true;
    result = scan;
  }
  return result;
}

// Looks at the mouse once: the wheel's notches and a left click inside the menu's rectangle
// wait in the running menu until they are handed out. True when one is waiting.
bool PollMouse() {
  const pc::mouse::Clicks clicks = pc::mouse::Presses(pc::mouse::kLeft);
  Running.wheel += pc::mouse::GetState().wheel;
  const int top = Running.top - MenuRowShift, bottom = Running.bottom - MenuRowShift;
  if (clicks.count > 0 && clicks.col >= Running.left && clicks.col <= Running.right && clicks.row >= top &&
      clicks.row <= bottom) {
    Running.clickPending = true;
    Running.clickCol = clicks.col;
    Running.clickRow = clicks.row;
  }
  return Running.wheel != 0 || Running.clickPending;
}

// A waiting mouse event as a menu key: a notch of the wheel is Up or Down, a click is a key
// without a meaning of its own (Running.click tells the menu kind where it was).
uint8_t MouseKey(MenuKind kind) {
  if (Running.wheel != 0) {
    const uint8_t scan = Running.wheel < 0 ? scan::kUp : scan::kDown;
    Running.wheel += Running.wheel < 0 ? 1 : -1;
    return ClassifyExtended(scan, kind);
  }
  Running.clickPending = false;
  Running.click = true;
  return kKeyNothing;
}

}  // namespace

uint8_t ReadMenuKey(uint8_t current, MenuKind kind) {
  uint8_t result = kKeyNothing;
  HotKeyHit = false;
  Running.enter = false;
  Running.esc = false;
  Running.click = false;
  // The rest of a turn of the wheel, or a click that came with it.
  if (Running.wheel != 0 || Running.clickPending) return MouseKey(kind);

  const uint32_t start = pc::M().Ticks();
  bool timedOut = false;
  bool mouse = false;
  do {
    if (MenuIdleHook != nullptr) MenuIdleHook();
    if (!screen::EnhancedKeyboard) {
      // Keypad arrows act as arrows on keyboards without separate arrow keys.
      pc::bios::SetKeyboardFlags(static_cast<uint8_t>(pc::bios::KeyboardFlags() & ~kNumLock));
    }
    if (MenuMouse) mouse = PollMouse();
    if (MenuTimeout > 0) timedOut = MenuTimeout < ElapsedSeconds(start, pc::M().Ticks());
  } while (!mouse && !pc::KeyPressed() && !timedOut);

  if (mouse && !timedOut) return MouseKey(kind);
  const uint8_t key = timedOut ? kKeyEsc : pc::ReadKey();

  if (key == 0) {
    result = ClassifyExtended(pc::ReadKey(), kind);
  } else if (key == kKeyEnter) {
    result = current <= kChoiceTableRows ? Running.choices[current] : kNotAChoice;
    Running.enter = true;
  } else if (key == kKeyEsc) {
    if (MenuEscape) {
      Running.esc = true;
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
