#include "menu/menu_engine.h"

#include <algorithm>
#include <array>

#include "console/console_layer.h"
#include "menu/bar_menu.h"
#include "menu/vertical_menu.h"
#include "pc/bios.h"
#include "pc/mouse.h"
#include "pc/machine.h"
#include "screen/video.h"

namespace menu {

namespace {

// The menu state as the program is loaded; MenuStartup begins from the same values.
struct MenuDefaults {
  uint16_t menuChoice = 0;
  uint8_t menuLetter = 0;
  uint8_t menuKey = 0;
  int16_t menuStart = 1;
  bool menuExit = false;
  uint8_t menuColor = 0x70;
  uint8_t menuRowShift = 0;
  bool menuArmed = false;
  pc::Procedure highlightHook = nullptr;
  pc::Procedure hotKeyHook = nullptr;
  bool hotKeyHit = false;
  bool menuEscape = true;
  bool sideKeysSelect = true;
  bool upDownKeysReturn = true;
  bool inverseHighlight = false;
  uint8_t menuTimeout = 0;
  pc::Procedure menuIdleHook = nullptr;
  const uint8_t* colorMap = nullptr;
  // MenuText and HotKeyList start empty.
};
constexpr MenuDefaults kDefaults;

}  // namespace

uint16_t MenuChoice = kDefaults.menuChoice;
uint8_t MenuLetter = kDefaults.menuLetter;
uint8_t MenuKey = kDefaults.menuKey;
std::string MenuText;
int16_t MenuStart = kDefaults.menuStart;
bool MenuExit = kDefaults.menuExit;
uint8_t MenuColor = kDefaults.menuColor;
uint8_t MenuRowShift = kDefaults.menuRowShift;
bool MenuArmed = kDefaults.menuArmed;
pc::Procedure HighlightHook = kDefaults.highlightHook;
pc::Procedure HotKeyHook = kDefaults.hotKeyHook;
std::string HotKeyList;
bool HotKeyHit = kDefaults.hotKeyHit;

bool MenuEscape = kDefaults.menuEscape;
bool SideKeysSelect = kDefaults.sideKeysSelect;
bool UpDownKeysReturn = kDefaults.upDownKeysReturn;
bool InverseHighlight = kDefaults.inverseHighlight;
uint8_t MenuTimeout = kDefaults.menuTimeout;
pc::Procedure MenuIdleHook = kDefaults.menuIdleHook;
const uint8_t* ColorMap = kDefaults.colorMap;
bool MenuMouse = false;

RunningMenu Running;

void MenuStartup() {
  MenuChoice = kDefaults.menuChoice;
  MenuLetter = kDefaults.menuLetter;
  MenuKey = kDefaults.menuKey;
  MenuText.clear();
  MenuStart = kDefaults.menuStart;
  MenuExit = kDefaults.menuExit;
  MenuColor = kDefaults.menuColor;
  MenuRowShift = kDefaults.menuRowShift;
  MenuArmed = kDefaults.menuArmed;
  HighlightHook = kDefaults.highlightHook;
  HotKeyHook = kDefaults.hotKeyHook;
  HotKeyList.clear();
  HotKeyHit = kDefaults.hotKeyHit;
  MenuEscape = kDefaults.menuEscape;
  SideKeysSelect = kDefaults.sideKeysSelect;
  UpDownKeysReturn = kDefaults.upDownKeysReturn;
  InverseHighlight = kDefaults.inverseHighlight;
  MenuTimeout = kDefaults.menuTimeout;
  MenuIdleHook = kDefaults.menuIdleHook;
  ColorMap = kDefaults.colorMap;
  Running = RunningMenu();
  MenuMouse = pc::mouse::Reset();
}

void RunMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t fg, uint8_t bg) {
  MenuRowShift = 0;
  MenuColor = static_cast<uint8_t>(bg * 16 + fg);
  if (ColorMap != nullptr) {
    // The blink bit is not part of the table and survives the translation.
    MenuColor = static_cast<uint8_t>(ColorMap[MenuColor & 0x7F] | (MenuColor & 0x80));
  }
  MenuArmed = true;
  ScreenMenu(left, top, right, bottom);
}

void ScreenMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  if (!MenuArmed) return;
  // A hook may run a menu of its own; the outer menu gets its state back afterwards.
  const RunningMenu outer = Running;
  Running = RunningMenu();
  Running.left = left;
  Running.top = top;
  Running.right = right;
  Running.bottom = bottom;
  const pc::FocusCell outerFocus = pc::M().focus;
  MenuExit = false;
  Running.highlightOn = true;
  // Insert, Caps Lock, Num Lock and Scroll Lock; the shift states are not kept.
  Running.savedToggles = static_cast<uint8_t>(pc::bios::KeyboardFlags() & 0xF0);
  if (MenuMouse) {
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
  if (!screen::EnhancedKeyboard) pc::bios::SetKeyboardFlags(Running.savedToggles);
  pc::M().focus = outerFocus;
  Running = outer;
  MenuArmed = false;
}

void SetHighlightHook(pc::Procedure hook) { HighlightHook = hook; }

void SetHotKeys(std::string_view list, pc::Procedure hook) {
  HotKeyList = std::string(list.substr(0, kHotKeyListMax));  // room for 40 scan codes
  HotKeyHook = hook;
}

void ToggleHighlight(const BarStretch& stretch) {
  // The buffer holds one screen row: a longer stretch is cut to it.
  const int saveCount = std::clamp(stretch.saveCount, 0, kBarBufferCells);
  const uint32_t saveAt = screen::ScreenAddress(stretch.row, stretch.saveCol);
  if (Running.highlightOn) {
    screen::CopyCellsOut(saveAt, Running.saved.data(), static_cast<uint32_t>(saveCount));
    const int paintCount = std::clamp(stretch.paintCount, 0, kBarBufferCells);
    uint8_t attr = MenuColor;
    if (MenuColor == 0 || InverseHighlight) {
      // Invert the stretch's own colours: foreground and background swap places, while
      // intensity and blink stay.
      const int cell = std::clamp(stretch.invertCell, 0, std::max(paintCount - 1, 0));
      const int savedIndex = stretch.paintCol + cell - stretch.saveCol;
      const uint8_t under = (savedIndex >= 0 && savedIndex < saveCount)
                                ? Running.saved[static_cast<std::size_t>(savedIndex) * 2 + 1]
                                : screen::ScreenAttr(stretch.row, stretch.paintCol + cell);
      attr = static_cast<uint8_t>(under ^ 0x77);
    }
    screen::WriteAttrRun(static_cast<uint32_t>(paintCount), stretch.row, stretch.paintCol, attr);
    // The hidden cursor's place, for a terminal that cannot hide it.
    pc::M().focus = {stretch.row - 1, stretch.paintCol - 1};
    if (screen::ScreenShadowActive) {
      // The attribute run reaches the adapter's memory only. The program's shadow buffer takes
      // the bar too, and the update call shows the stretch, so the display and the buffer agree
      // and the next page refresh cannot bring back a bar that has moved on.
      std::array<uint8_t, kBarBufferCells * 2> painted = Running.saved;
      const int offset = stretch.paintCol - stretch.saveCol;
      for (int i = std::max(offset, 0); i < std::min(offset + paintCount, saveCount); ++i) {
        painted[static_cast<std::size_t>(i) * 2 + 1] = attr;
      }
      screen::CopyCellsIn(painted.data(), saveAt, static_cast<uint32_t>(saveCount));
      screen::RefreshCells(saveAt, static_cast<uint32_t>(saveCount));
    }
  } else {
    screen::CopyCellsIn(Running.saved.data(), saveAt, static_cast<uint32_t>(saveCount));
    screen::RefreshCells(saveAt, static_cast<uint32_t>(saveCount));
    pc::M().focus = {};
  }
  Running.highlightOn = !Running.highlightOn;
}

void HideMenuCursor() {
  // The shape is taken once, when the menu first hides the cursor: taken again after a hook,
  // it would be the hidden shape itself, and the cursor would stay hidden after the menu.
  // Kept with the running menu, so a menu run from a hook gives back its own.
  if (!Running.cursorSaved) {
    Running.savedCursor = pc::bios::CursorShape();
    Running.cursorSaved = true;
    screen::MenuCursorShape = Running.savedCursor;
  }
  pc::bios::SetCursorShape(pc::kHiddenCursor);
}

void RestoreMenuCursor() {
  uint16_t shape = Running.cursorSaved ? Running.savedCursor : screen::MenuCursorShape;
  // The colour adapters' underline shape is the wrong one on a monochrome screen.
  if (screen::GetVideoMode() == 7 && shape == 0x0607) shape = 0x0C0D;
  pc::bios::SetCursorShape(shape);
}

void CallHook(pc::Procedure hook) {
  if (hook == nullptr) return;
  const uint8_t color = MenuColor;
  hook();
  MenuColor = color;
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
    const uint8_t entry = Running.choices[static_cast<std::size_t>(i)];
    if (entry != kNotAChoice && entry == key) return i;
  }
  return 0;
}

bool CallKeyHooks(bool hideCursorAfterHotKey) {
  CallHook(HighlightHook);
  if (HotKeyHit && HotKeyHook != nullptr) {
    CallHook(HotKeyHook);
    if (hideCursorAfterHotKey) HideMenuCursor();
  }
  return MenuExit;
}

void EndMenu(MenuChoices& kind, bool cancelled, bool leftWithoutChoice, int cur, int sel) {
  kind.ToggleBar(cur);
  if (cancelled) {
    MenuChoice = 0;
    MenuLetter = ' ';
    MenuText.clear();
  } else if (!leftWithoutChoice) {
    kind.ToggleBar(sel);
    kind.ResultsFor(sel);
    MenuStart = static_cast<int16_t>(MenuChoice);
    CallHook(HighlightHook);
  }
  RestoreMenuCursor();
}

}  // namespace menu
