// The menu unit's state: the results of the last menu, the hooks and settings, and the menu
// that runs now. One value per program, held by its machine; the members' initialisers are the
// values the program is loaded with. What the menus share with the painter below them (the bar
// colour, the row shift, the arming, the colour map and the inverse highlight) is the screen
// unit's (screen/screen_state.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "screen/screen_state.h"

namespace menu {

// The choice table has room for 68 rows (or 24 bar items) after entry 0.
inline constexpr int kChoiceTableRows = 68;
// One screen row of cells, character then attribute.
inline constexpr int kBarBufferCells = 80;

// The state of one run of ScreenMenu, shared by the menu kinds and the key reader. It belongs
// to the call that runs the menu; a menu run from a hook has its own.
struct RunningMenu {
  uint8_t left = 0, top = 0, right = 0, bottom = 0;
  // Entry 0: the number of entries in use; entry i: the hot letter of row or item i, or 1.
  std::array<uint8_t, kChoiceTableRows + 1> choices{};
  // Row of the first choice (vertical) or number of items (bar); 0: no choice.
  uint16_t choiceCount = 0;
  bool enter = false;  // set by the key reader for the key just read
  bool esc = false;
  bool click = false;  // the "key" just read is a left click inside the rectangle, at:
  int clickCol = 0, clickRow = 0;
  // Mouse events not yet handed out: notches of the wheel (negative: up), a click.
  int wheel = 0;
  bool clickPending = false;
  bool highlightOn = true;  // the next highlight operation paints the bar
  std::array<uint8_t, kBarBufferCells * 2> saved{};
  uint8_t savedToggles = 0;  // keyboard toggle states when the menu began
  bool cursorSaved = false;  // the cursor shape found when the menu began is kept
  uint16_t savedCursor = 0;
};

struct MenuState {
  // Results, kept between menus and read by the caller and by the hooks.
  uint16_t MenuChoice = 0;   // chosen choice counted from 1 in screen order; 0: cancelled or none
  uint8_t MenuLetter = 0;    // its hot letter; blank when cancelled
  uint8_t MenuKey = 0;       // the last menu key code; 0x0D after Enter
  std::string MenuText;      // the choice's text in upper case; empty when cancelled
  int16_t MenuStart = 1;     // choice to highlight first (0 or less: the first); set after every choice
  bool MenuExit = false;     // set by the hot-key hook: take the current choice and return
  pc::Procedure HighlightHook = nullptr;  // runs each time the highlight has been placed
  pc::Procedure HotKeyHook = nullptr;     // runs after a hot key
  std::string HotKeyList;                 // scan codes of the extended keys that are hot keys
  bool HotKeyHit = false;                 // the last key read was a hot key

  // Settings; the application leaves them at their start-up values.
  bool MenuEscape = true;         // Esc cancels; off: Esc is ignored
  bool SideKeysSelect = true;     // vertical menu: Left and Right take the current choice
  bool UpDownKeysReturn = true;   // bar menu: Up and Down end the menu
  uint8_t MenuTimeout = 0;        // seconds; not 0: a longer key wait acts as Esc
  pc::Procedure MenuIdleHook = nullptr;  // called on every pass of the key wait
  // A mouse driver answered at start-up: its wheel moves the highlight as Up and Down do, and a
  // left click on a choice highlights and takes it.
  bool MenuMouse = false;

  // The menu that runs now, owned by the ScreenMenu call that runs it; none between menus.
  RunningMenu* running = nullptr;
};

// The running program's state of the unit.
MenuState& Unit();

// The menu that runs now (only while ScreenMenu runs).
inline RunningMenu& Running() { return *Unit().running; }

}  // namespace menu
