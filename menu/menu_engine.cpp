#include "menu/menu_engine.h"

#include <algorithm>

#include "menu/bar_menu.h"
#include "menu/vertical_menu.h"
#include "pc/machine.h"
#include "screen/video.h"

namespace menu {

uint16_t MenuChoice = 0;
uint8_t MenuLetter = 0;
uint8_t MenuKey = 0;
std::string MenuText;
int16_t MenuStart = 1;
bool MenuExit = false;
uint8_t MenuColor = 0x70;
uint8_t MenuRowShift = 0;
bool MenuArmed = false;
pc::Procedure HighlightHook = nullptr;
pc::Procedure HotKeyHook = nullptr;
std::string HotKeyList;
bool HotKeyHit = false;

bool MenuEscape = true;
bool SideKeysSelect = true;
bool UpDownKeysReturn = true;
bool InverseHighlight = false;
uint8_t MenuTimeout = 0;
pc::Procedure MenuIdleHook = nullptr;
const uint8_t* ColorMap = nullptr;

RunningMenu Running;

namespace {

void SetCursorShape(uint16_t shape) {
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = shape;
  pc::M().Int10(r);
}

}  // namespace

void MenuStartup() {
  MenuChoice = 0;
  MenuLetter = 0;
  MenuKey = 0;
  MenuText.clear();
  MenuStart = 1;
  MenuExit = false;
  MenuColor = 0x70;
  MenuRowShift = 0;
  MenuArmed = false;
  HighlightHook = nullptr;
  HotKeyHook = nullptr;
  HotKeyList.clear();
  HotKeyHit = false;
  MenuEscape = true;
  SideKeysSelect = true;
  UpDownKeysReturn = true;
  InverseHighlight = false;
  MenuTimeout = 0;
  MenuIdleHook = nullptr;
  ColorMap = nullptr;
  Running = RunningMenu();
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
  MenuExit = false;
  Running.highlightOn = true;
  pc::Machine& m = pc::M();
  // Insert, Caps Lock, Num Lock and Scroll Lock; the shift states are not kept.
  Running.savedToggles = static_cast<uint8_t>(m.Peek(pc::bda::kKeyboardFlags) & 0xF0);
  if (top == bottom) {
    BarMenu();
  } else {
    VerticalMenu();
  }
  if (!screen::EnhancedKeyboard) pc::M().Poke(pc::bda::kKeyboardFlags, Running.savedToggles);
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
    if (screen::ScreenShadowActive) {
      // The bar went to the adapter's own memory, but a multitasker's display is the shadow
      // buffer's copy: kept only there, the bar would be wiped by the next update.
      const uint32_t paintAt = screen::ScreenAddress(stretch.row, stretch.paintCol);
      std::array<uint8_t, kBarBufferCells * 2> bar{};
      screen::CopyCellsOut(paintAt, bar.data(), static_cast<uint32_t>(paintCount));
      for (int i = 0; i < paintCount; ++i) bar[static_cast<std::size_t>(i) * 2 + 1] = attr;
      screen::CopyCellsIn(bar.data(), paintAt, static_cast<uint32_t>(paintCount));
    }
  } else {
    screen::CopyCellsIn(Running.saved.data(), saveAt, static_cast<uint32_t>(saveCount));
    // Put back in the shadow buffer alone, the old bar would stay on a multitasker's display.
    screen::UpdateDisplay(saveAt, static_cast<uint32_t>(saveCount));
  }
  Running.highlightOn = !Running.highlightOn;
}

void HideMenuCursor() {
  // The shape is taken once, when the menu first hides the cursor: taken again after a hook,
  // it would be the hidden shape itself, and the cursor would stay hidden after the menu.
  // Kept with the running menu, so a menu run from a hook gives back its own.
  if (!Running.cursorSaved) {
    Running.savedCursor = pc::M().PeekWord(pc::bda::kCursorShape);
    Running.cursorSaved = true;
    screen::MenuCursorShape = Running.savedCursor;
  }
  SetCursorShape(pc::kHiddenCursor);
}

void RestoreMenuCursor() {
  uint16_t shape = Running.cursorSaved ? Running.savedCursor : screen::MenuCursorShape;
  // The colour adapters' underline shape is the wrong one on a monochrome screen.
  if (screen::GetVideoMode() == 7 && shape == 0x0607) shape = 0x0C0D;
  SetCursorShape(shape);
}

void CallHook(pc::Procedure hook) {
  if (hook == nullptr) return;
  const uint8_t color = MenuColor;
  hook();
  MenuColor = color;
}

}  // namespace menu
