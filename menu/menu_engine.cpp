#include "menu/menu_engine.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "console/console_layer.h"
#include "menu/bar_menu.h"
#include "menu/error_line.h"
#include "menu/vertical_menu.h"
#include "pc/bios.h"
#include "pc/mouse.h"
#include "pc/machine.h"
#include "pc/side_channel.h"
#include "screen/video.h"

namespace menu {

MenuState& Unit() { return pc::M().Unit<MenuState>(pc::UnitSlot::Menu); }

namespace {

// Makes a call's menu the running one for as long as the call runs; the menu that ran before
// (the one whose hook made this call, or none) is the running one again afterwards, however
// the call ends.
class RunningScope {
 public:
  explicit RunningScope(RunningMenu& menu) : outer_(std::exchange(Unit().running, &menu)) {}
  ~RunningScope() { Unit().running = outer_; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  RunningMenu* outer_;
};

MenuResult LastResult() {
  const MenuState& s = Unit();
  return {s.MenuChoice, s.MenuLetter, s.MenuKey, s.MenuText};
}

}  // namespace

void MenuStartup() {
  MenuState& s = Unit();
  s = {};
  s.MenuMouse = pc::mouse::Reset();
  // The painter runs the menus its records carry, and the window stack reports through the
  // unit's error line.
  screen::ScreenState& shared = screen::Unit();
  shared.RecordMenu = [](uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    ScreenMenu(left, top, right, bottom);
  };
  shared.ErrorLine = ShowErrorLine;
}

MenuResult RunMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t fg, uint8_t bg) {
  screen::ScreenState& shared = screen::Unit();
  shared.MenuRowShift = 0;
  shared.MenuColor = static_cast<uint8_t>(bg * 16 + fg);
  if (shared.ColorMap != nullptr) {
    // The blink bit is not part of the table and survives the translation.
    shared.MenuColor = static_cast<uint8_t>(shared.ColorMap[shared.MenuColor & 0x7F] | (shared.MenuColor & 0x80));
  }
  shared.MenuArmed = true;
  return ScreenMenu(left, top, right, bottom);
}

MenuResult ScreenMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  screen::ScreenState& shared = screen::Unit();
  MenuState& s = Unit();
  if (!shared.MenuArmed) return LastResult();
  // A hook may run a menu of its own, with a running menu of its own.
  RunningMenu running;
  const RunningScope scope(running);
  running.left = left;
  running.top = top;
  running.right = right;
  running.bottom = bottom;
  const pc::FocusCell outerFocus = pc::M().focus;
  s.MenuExit = false;
  running.highlightOn = true;
  // Insert, Caps Lock, Num Lock and Scroll Lock; the shift states are not kept.
  running.savedToggles = static_cast<uint8_t>(pc::bios::KeyboardFlags() & 0xF0);
  if (s.MenuMouse) {
    // A click or a turn of the wheel made before the menu began is not this menu's. The wheel
    // is asked for at every menu: another unit's reset of the driver switches it off.
    pc::mouse::Presses(pc::mouse::kLeft);
    pc::mouse::EnableWheel();
  }
  if (top == bottom) {
    BarMenu();
  } else {
    VerticalMenu();
  }
  if (!shared.EnhancedKeyboard) pc::bios::SetKeyboardFlags(running.savedToggles);
  pc::M().focus = outerFocus;
  shared.MenuArmed = false;
  return LastResult();
}

void SetHighlightHook(pc::Procedure hook) { Unit().HighlightHook = hook; }

void SetHotKeys(std::string_view list, pc::Procedure hook) {
  MenuState& s = Unit();
  s.HotKeyList = std::string(list.substr(0, kHotKeyListMax));  // room for 40 scan codes
  s.HotKeyHook = hook;
}

void ToggleHighlight(const BarStretch& stretch) {
  screen::ScreenState& shared = screen::Unit();
  RunningMenu& run = Running();
  // The buffer holds one screen row: a longer stretch is cut to it.
  const int saveCount = std::clamp(stretch.saveCount, 0, kBarBufferCells);
  const uint32_t saveAt = screen::ScreenAddress(stretch.row, stretch.saveCol);
  if (run.highlightOn) {
    screen::CopyCellsOut(saveAt, run.saved.data(), static_cast<uint32_t>(saveCount));
    const int paintCount = std::clamp(stretch.paintCount, 0, kBarBufferCells);
    uint8_t attr = shared.MenuColor;
    if (shared.MenuColor == 0 || shared.InverseHighlight) {
      // Invert the stretch's own colours: foreground and background swap places, while
      // intensity and blink stay.
      const int cell = std::clamp(stretch.invertCell, 0, std::max(paintCount - 1, 0));
      const int savedIndex = stretch.paintCol + cell - stretch.saveCol;
      const uint8_t under = (savedIndex >= 0 && savedIndex < saveCount)
                                ? run.saved[static_cast<std::size_t>(savedIndex) * 2 + 1]
                                : screen::ScreenAttr(stretch.row, stretch.paintCol + cell);
      attr = static_cast<uint8_t>(under ^ 0x77);
    }
    screen::WriteAttrRun(static_cast<uint32_t>(paintCount), stretch.row, stretch.paintCol, attr);
    // The hidden cursor's place, for a terminal that cannot hide it.
    pc::M().focus = {stretch.row - 1, stretch.paintCol - 1};
    if (pc::SideChannelOpen()) {
      std::string item;
      for (int i = 0; i < paintCount; ++i) item += static_cast<char>(screen::ScreenChar(stretch.row, stretch.paintCol + i));
      pc::AnnounceMenuFocus(item, stretch.place, stretch.places, stretch.row, stretch.paintCol);
    }
    if (shared.ScreenShadowActive) {
      // The attribute run reaches the adapter's memory only. The program's shadow buffer takes
      // the bar too, and the update call shows the stretch, so the display and the buffer agree
      // and the next page refresh cannot bring back a bar that has moved on.
      std::array<uint8_t, kBarBufferCells * 2> painted = run.saved;
      const int offset = stretch.paintCol - stretch.saveCol;
      for (int i = std::max(offset, 0); i < std::min(offset + paintCount, saveCount); ++i) {
        painted[static_cast<std::size_t>(i) * 2 + 1] = attr;
      }
      screen::CopyCellsIn(painted.data(), saveAt, static_cast<uint32_t>(saveCount));
      screen::RefreshCells(saveAt, static_cast<uint32_t>(saveCount));
    }
  } else {
    screen::CopyCellsIn(run.saved.data(), saveAt, static_cast<uint32_t>(saveCount));
    screen::RefreshCells(saveAt, static_cast<uint32_t>(saveCount));
    pc::M().focus = {};
  }
  run.highlightOn = !run.highlightOn;
}

void HideMenuCursor() {
  RunningMenu& run = Running();
  // The shape is taken once, when the menu first hides the cursor: taken again after a hook,
  // it would be the hidden shape itself, and the cursor would stay hidden after the menu.
  // Kept with the running menu, so a menu run from a hook gives back its own.
  if (!run.cursorSaved) {
    run.savedCursor = pc::bios::CursorShape();
    run.cursorSaved = true;
    screen::Unit().MenuCursorShape = run.savedCursor;
  }
  pc::bios::SetCursorShape(pc::kHiddenCursor);
}

void RestoreMenuCursor() {
  RunningMenu& run = Running();
  uint16_t shape = run.cursorSaved ? run.savedCursor : screen::Unit().MenuCursorShape;
  // The colour adapters' underline shape is the wrong one on a monochrome screen.
  if (screen::GetVideoMode() == 7 && shape == 0x0607) shape = 0x0C0D;
  pc::bios::SetCursorShape(shape);
}

void CallHook(pc::Procedure hook) {
  screen::ScreenState& shared = screen::Unit();
  if (hook == nullptr) return;
  const uint8_t color = shared.MenuColor;
  hook();
  shared.MenuColor = color;
}

uint8_t UpperAt(int row, int col) { return console::UpCaseChar(screen::ScreenChar(row, col)); }

uint8_t MarkedLetter(int row, int from, int to, uint8_t base, uint8_t letter) {
  int marked = 0;
  uint8_t markedLetter = letter;
  // A second marked letter ends the scan: the colours then mark the whole word.
  for (int col = from; col <= to && marked < 2; ++col) {
    const uint8_t ch = UpperAt(row, col);
    if (screen::ScreenAttr(row, col) != base && IsMenuLetter(ch)) {
      ++marked;
      markedLetter = ch;
    }
  }
  return marked == 1 ? markedLetter : letter;
}

int FirstWithLetter(uint8_t key, int last) {
  for (int i = 1; i <= last; ++i) {
    const uint8_t entry = Running().choices[static_cast<std::size_t>(i)];
    if (entry != kNotAChoice && entry == key) return i;
  }
  return 0;
}

bool CallKeyHooks(bool hideCursorAfterHotKey) {
  MenuState& s = Unit();
  CallHook(s.HighlightHook);
  if (s.HotKeyHit && s.HotKeyHook != nullptr) {
    CallHook(s.HotKeyHook);
    if (hideCursorAfterHotKey) HideMenuCursor();
  }
  return s.MenuExit;
}

void EndMenu(MenuChoices& kind, bool cancelled, bool leftWithoutChoice, int cur, int sel) {
  MenuState& s = Unit();
  kind.ToggleBar(cur);
  if (cancelled) {
    s.MenuChoice = 0;
    s.MenuLetter = ' ';
    s.MenuText.clear();
  } else if (!leftWithoutChoice) {
    kind.ToggleBar(sel);
    kind.ResultsFor(sel);
    s.MenuStart = static_cast<int16_t>(s.MenuChoice);
    CallHook(s.HighlightHook);
  }
  RestoreMenuCursor();
}

}  // namespace menu
