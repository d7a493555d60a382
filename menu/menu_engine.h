// The menu engine: menus are read off the painted screen. The caller paints the menu's text,
// then asks for a menu over a rectangle; the menu finds its choices and hot letters in the
// cells, moves a highlight bar over them and leaves its results in the globals below.
// A rectangle whose top and bottom rows are equal is a bar menu, any other a vertical menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace menu {

// Results, kept between menus and read by the caller and by the hooks.
extern uint16_t MenuChoice;   // chosen choice counted from 1 in screen order; 0: cancelled or none
extern uint8_t MenuLetter;    // its hot letter; blank when cancelled
extern uint8_t MenuKey;       // the last menu key code; 0x0D after Enter
extern std::string MenuText;  // the choice's text in upper case; empty when cancelled
extern int16_t MenuStart;     // choice to highlight first (0 or less: the first); set after every choice
extern bool MenuExit;         // set by the hot-key hook: take the current choice and return
extern uint8_t MenuColor;     // attribute of the highlight bar
extern uint8_t MenuRowShift;  // subtracted from the rectangle's rows before use (0 or 1)
extern bool MenuArmed;        // ScreenMenu does nothing unless a menu is pending
extern pc::Procedure HighlightHook;  // runs each time the highlight has been placed
extern pc::Procedure HotKeyHook;     // runs after a hot key
extern std::string HotKeyList;       // scan codes of the extended keys that are hot keys
extern bool HotKeyHit;               // the last key read was a hot key

// Settings; the application leaves them at their start-up values.
extern bool MenuEscape;        // Esc cancels; off: Esc is ignored
extern bool SideKeysSelect;    // vertical menu: Left and Right take the current choice
extern bool UpDownKeysReturn;  // bar menu: Up and Down end the menu
extern bool InverseHighlight;  // highlight by inverting colours even when MenuColor is set
extern uint8_t MenuTimeout;    // seconds; not 0: a longer key wait acts as Esc
extern pc::Procedure MenuIdleHook;  // called on every pass of the key wait
extern const uint8_t* ColorMap;     // 128 attribute translations for a monochrome screen, or none
// A mouse driver answered at start-up: its wheel moves the highlight as Up and Down do, and a
// left click on a choice highlights and takes it.
extern bool MenuMouse;

inline constexpr std::size_t kHotKeyListMax = 40;

// The unit's menu defaults; run once at start-up, after screen::VideoStartup.
void MenuStartup();

// Runs a menu over columns left..right and rows top..bottom (from 1) with a bar of fg on bg.
void RunMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t fg, uint8_t bg);
// Runs a menu over the rectangle if one is armed (RunMenu or the painter arms it).
void ScreenMenu(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void SetHighlightHook(pc::Procedure hook);
void SetHotKeys(std::string_view list, pc::Procedure hook);

// ---- Shared by the menu kinds and the key reader while ScreenMenu runs ----

// The choice table has room for 68 rows (or 24 bar items) after entry 0.
inline constexpr int kChoiceTableRows = 68;
inline constexpr uint8_t kNotAChoice = 1;
// One screen row of cells, character then attribute.
inline constexpr int kBarBufferCells = 80;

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

extern RunningMenu Running;

// The stretch of one row that a highlight operation saves and paints (columns from 1).
struct BarStretch {
  int row = 1;
  int saveCol = 1;
  int saveCount = 0;
  int paintCol = 1;
  int paintCount = 0;
  int invertCell = 0;  // index within the painted cells whose colour an inverted bar uses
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
