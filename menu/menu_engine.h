// The menu engine: menus are read off the painted screen. The caller paints the menu's text,
// then asks for a menu over a rectangle; the menu finds its choices and hot letters in the
// cells, moves a highlight bar over them, answers with its result and leaves it in the unit's
// state too (menu_state.h), where the hooks read it.
// A rectangle whose top and bottom rows are equal is a bar menu, any other a vertical menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "menu/menu_state.h"
#include "pc/machine.h"

namespace menu {

// What a menu answers, as it also leaves it in MenuChoice, MenuLetter, MenuKey and MenuText.
struct MenuResult {
  uint16_t choice = 0;  // counted from 1 in screen order; 0: cancelled or none
  uint8_t letter = 0;   // its hot letter; blank when cancelled
  uint8_t key = 0;      // the last menu key code; 0x0D after Enter
  std::string text;     // the choice's text in upper case; empty when cancelled
};

inline constexpr std::size_t kHotKeyListMax = 40;

// The unit's menu defaults; run once at start-up, after screen::VideoStartup.
void MenuStartup();

// Runs a menu over columns left..right and rows top..bottom (from 1) with a bar of fg on bg.
MenuResult RunMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t fg, uint8_t bg);
// Runs a menu over the rectangle if one is armed (RunMenu or the painter arms it). Unarmed, it
// answers with the results left by the last menu.
MenuResult ScreenMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void SetHighlightHook(pc::Procedure hook);
void SetHotKeys(std::string_view list, pc::Procedure hook);

// ---- Shared by the menu kinds and the key reader while ScreenMenu runs ----

inline constexpr uint8_t kNotAChoice = 1;

// The stretch of one row that a highlight operation saves and paints (columns from 1).
struct BarStretch {
  int row = 1;
  int saveCol = 1;
  int saveCount = 0;
  int paintCol = 1;
  int paintCount = 0;
  int invertCell = 0;  // index within the painted cells whose colour an inverted bar uses
  int place = 0;       // the choice's place among the menu's choices, from 1, and how many
  int places = 0;      // there are: the side channel tells them with the focus
};

// Paints the bar (saving what was under it) or puts the saved cells back, by the toggle.
void ToggleHighlight(const BarStretch& stretch);
void HideMenuCursor();
void RestoreMenuCursor();
// Calls a hook, if set, with MenuColor kept.
void CallHook(pc::Procedure hook);

// ---- The parts both menu kinds share ----

// A screen character upper-cased, as the menus compare characters.
uint8_t UpperAt(int row, int col);

// The hot letter the colours mark among the cells from..to of a row: the one letter in an
// attribute other than base. With no such letter, or more than one (the colours then mark a
// whole word), the result is `letter`.
uint8_t MarkedLetter(int row, int from, int to, uint8_t base, uint8_t letter);

// The first of choices 1..last in the choice table whose hot letter is key; 0 when none is.
// Two choices with the same hot letter: the first one wins.
int FirstWithLetter(uint8_t key, int last);

// The hooks after a key that did not cancel the menu: HighlightHook, then HotKeyHook after a
// hot key, each with MenuColor kept. True when MenuExit is on after them: the menu then takes
// the current choice, whichever hook set it.
bool CallKeyHooks(bool hideCursorAfterHotKey);

// What the shared end of a run needs of the menu kind: the bar over one of its choices, and
// the results for one.
class MenuChoices {
 public:
  virtual void ToggleBar(int choice) = 0;
  virtual void ResultsFor(int choice) = 0;

 protected:
  ~MenuChoices() = default;
};

// The end of a run. The bar comes off the current choice `cur`. After a cancel the results are
// those of a cancel. After a choice `sel` the bar goes back on it, the results describe it,
// MenuStart remembers it and HighlightHook runs once more. A bar menu left with Up or Down
// (`leftWithoutChoice`) keeps the loop's results and MenuStart. Then the cursor is given back.
void EndMenu(MenuChoices& kind, bool cancelled, bool leftWithoutChoice, int cur, int sel);

// Character classes of the choice scan, tested on the upper-cased character.
inline bool IsMenuLetter(uint8_t ch) { return (ch >= 0x21 && ch <= 0xA8) || (ch >= 0xE0 && ch <= 0xF0); }
inline bool IsChoiceChar(uint8_t ch) { return ch == 0x10 || IsMenuLetter(ch); }

}  // namespace menu
