#include "menu/vertical_menu.h"

#include <algorithm>

#include "console/console_layer.h"
#include "menu/error_line.h"
#include "menu/key_reader.h"
#include "menu/menu_engine.h"
#include "pc/machine.h"
#include "screen/video.h"

namespace menu {
namespace {

// MenuText holds at most 81 characters.
constexpr std::size_t kTextMax = 81;

struct Layout {
  int left = 1, right = 80;
  int top = 1, bottom = 1;  // after MenuRowShift
  int rows = 25;            // entries in use in the choice table
  int first = 0, last = 0;
};

uint8_t Upper(int row, int col) { return console::UpCaseChar(screen::ScreenChar(row, col)); }

bool IsChoice(int row) { return Running.choices[static_cast<std::size_t>(row)] != kNotAChoice; }

BarStretch RowStretch(const Layout& at, int row) {
  BarStretch s;
  s.row = row;
  s.saveCol = at.left;
  s.saveCount = at.right - at.left + 1;
  s.paintCol = at.left;
  s.paintCount = s.saveCount;
  s.invertCell = 0;
  return s;
}

void FindChoices(Layout& at) {
  Running.choices[0] = static_cast<uint8_t>(at.rows);
  for (int r = 1; r <= at.rows; ++r) Running.choices[static_cast<std::size_t>(r)] = kNotAChoice;
  for (int r = at.top; r <= at.bottom; ++r) {
    int col = at.left;
    while (col <= at.right && !IsChoiceChar(Upper(r, col))) ++col;
    if (col > at.right) continue;
    uint8_t letter = Upper(r, col);
    const uint8_t base = screen::ScreenAttr(r, col);
    // A single letter in another colour is the hot letter; a second one means the colours
    // mark the whole word, and the first character stays.
    int marked = 0;
    uint8_t markedLetter = 0;
    for (int c = col + 1; c <= at.right && marked < 2; ++c) {
      const uint8_t ch = Upper(r, c);
      if (screen::ScreenAttr(r, c) != base && IsMenuLetter(ch)) {
        ++marked;
        markedLetter = ch;
      }
    }
    if (marked == 1) letter = markedLetter;
    Running.choices[static_cast<std::size_t>(r)] = letter;
  }
  // A choice on the screen's last row is never first or last.
  for (int r = 1; r <= at.rows - 1; ++r) {
    if (!IsChoice(r)) continue;
    if (at.first == 0) at.first = r;
    at.last = r;
  }
  Running.choiceCount = static_cast<uint16_t>(at.first);
}

// The row's first word from its first letter, read on across the row's end like the screen
// memory it lies in, up to the next blank.
std::string RowText(const Layout& at, int row) {
  std::string text;
  int col = at.left;
  while (col <= 80 && !IsMenuLetter(Upper(row, col))) ++col;
  if (col > 80) return text;  // only a 0x10 marker: no letter to name the choice by
  const int screenCells = console::ScreenRows() * 80;
  for (int cell = (row - 1) * 80 + (col - 1); cell < screenCells && text.size() < kTextMax; ++cell) {
    const uint8_t ch = Upper(cell / 80 + 1, cell % 80 + 1);
    if (ch == ' ') break;
    text += static_cast<char>(ch);
  }
  return text;
}

void ResultsFor(const Layout& at, int row) {
  int count = 0;
  for (int r = 1; r <= row; ++r) {
    if (IsChoice(r)) ++count;
  }
  MenuChoice = static_cast<uint16_t>(count);
  MenuLetter = Running.choices[static_cast<std::size_t>(row)];
  MenuText = RowText(at, row);
}

int StartRow(const Layout& at) {
  if (MenuStart <= 0) return at.first;
  int count = 0;
  for (int r = 1; r <= at.rows; ++r) {
    if (IsChoice(r) && ++count == MenuStart) return r;
  }
  return at.last;
}

}  // namespace

void VerticalMenu() {
  MenuChoice = 0;
  MenuLetter = ' ';
  MenuText.clear();
  MenuExit = false;

  Layout at;
  // The choice table has room for 68 rows: a taller screen is cut to it, and so is a
  // rectangle reaching past the screen's last row.
  at.rows = std::min<int>(console::ScreenRows(), kChoiceTableRows);
  at.left = std::max<int>(Running.left, 1);
  at.right = std::min<int>(Running.right, 80);
  // A top row that the shift takes to 0 is not supported; it is read as row 1.
  at.top = std::max(Running.top - MenuRowShift, 1);
  at.bottom = std::min(Running.bottom - MenuRowShift, at.rows);

  FindChoices(at);
  if (at.first == 0) {
    ShowErrorLine(254, "ERROR: No menu choices found.");
    return;
  }

  int cur = StartRow(at);
  HideMenuCursor();
  ToggleHighlight(RowStretch(at, cur));
  ResultsFor(at, cur);
  if (HighlightHook != nullptr) {
    CallHook(HighlightHook);
    HideMenuCursor();
  }

  uint8_t key = 0;
  int sel = 0;
  do {
    key = ReadMenuKey(static_cast<uint8_t>(cur), MenuKind::Vertical);
    MenuKey = key;
    sel = 0;
    if (key == kKeyDown) {
      ToggleHighlight(RowStretch(at, cur));
      do {
        ++cur;
      } while (cur <= at.bottom && !IsChoice(cur));
      if (cur > at.bottom) cur = at.first;
      ToggleHighlight(RowStretch(at, cur));
    }
    if (key == kKeyUp) {
      ToggleHighlight(RowStretch(at, cur));
      do {
        --cur;
      } while (cur >= at.top && !IsChoice(cur));
      if (cur < at.top) cur = at.last;
      ToggleHighlight(RowStretch(at, cur));
    }

    if (Running.enter) {
      sel = cur;
      MenuKey = kKeyEnter;
    } else if (key == kKeyTakeLeft || key == kKeyTakeRight) {
      sel = cur;
    } else if (key == kKeyUp || key == kKeyDown) {
      sel = 0;
    } else if (!HotKeyHit) {
      // Two choices with the same hot letter: the upper one wins.
      for (int r = 1; r <= at.rows; ++r) {
        if (IsChoice(r) && Running.choices[static_cast<std::size_t>(r)] == key) {
          sel = r;
          break;
        }
      }
    }

    ResultsFor(at, cur);
    if (sel == 0 && !Running.esc) {
      const uint8_t color = MenuColor;
      if (HighlightHook != nullptr) HighlightHook();
      if (HotKeyHit && HotKeyHook != nullptr) {
        HotKeyHook();
        if (MenuExit) sel = cur;
      }
      MenuColor = color;
    }
  } while (sel == 0 && !Running.esc && !MenuExit);

  if (Running.esc) sel = 0;
  // MenuExit set outside the hot-key hook still takes the current choice, as its meaning says.
  if (sel == 0 && key != kKeyEsc) sel = cur;
  ToggleHighlight(RowStretch(at, cur));
  if (key == kKeyEsc) {
    MenuChoice = 0;
    MenuLetter = ' ';
    MenuText.clear();
  } else {
    ToggleHighlight(RowStretch(at, sel));
    ResultsFor(at, sel);
    MenuStart = static_cast<int16_t>(MenuChoice);
    CallHook(HighlightHook);
  }
  RestoreMenuCursor();
}

}  // namespace menu
