#include "menu/vertical_menu.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/console_layer.h"
#include "menu/error_line.h"
#include "menu/key_reader.h"
#include "menu/menu_engine.h"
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

bool IsChoice(int row) { return Running().choices[static_cast<std::size_t>(row)] != kNotAChoice; }

// The choices on rows 1..row.
int ChoicesUpTo(int row) {
  int count = 0;
  for (int r = 1; r <= row; ++r) {
    if (IsChoice(r)) ++count;
  }
  return count;
}

BarStretch RowStretch(const Layout& at, int row) {
  BarStretch s;
  s.row = row;
  s.saveCol = at.left;
  s.saveCount = at.right - at.left + 1;
  s.paintCol = at.left;
  s.paintCount = s.saveCount;
  s.invertCell = 0;
  s.place = ChoicesUpTo(row);
  s.places = ChoicesUpTo(at.last);
  return s;
}

void FindChoices(Layout& at) {
  RunningMenu& run = Running();
  run.choices[0] = static_cast<uint8_t>(at.rows);
  for (int r = 1; r <= at.rows; ++r) run.choices[static_cast<std::size_t>(r)] = kNotAChoice;
  for (int r = at.top; r <= at.bottom; ++r) {
    int col = at.left;
    while (col <= at.right && !IsChoiceChar(UpperAt(r, col))) ++col;
    if (col > at.right) continue;
    // Against the row's first visible character: a single letter in another colour is the
    // hot letter, else that first character is.
    run.choices[static_cast<std::size_t>(r)] =
        MarkedLetter(r, col + 1, at.right, screen::ScreenAttr(r, col), UpperAt(r, col));
  }
  // A choice on the screen's last row is never first or last.
  for (int r = 1; r <= at.rows - 1; ++r) {
    if (!IsChoice(r)) continue;
    if (at.first == 0) at.first = r;
    at.last = r;
  }
  run.choiceCount = static_cast<uint16_t>(at.first);
}

// The row's first word from its first letter, read on across the row's end like the screen
// memory it lies in, up to the next blank.
std::string RowText(const Layout& at, int row) {
  std::string text;
  int col = at.left;
  while (col <= 80 && !IsMenuLetter(UpperAt(row, col))) ++col;
  if (col > 80) return text;  // only a 0x10 marker: no letter to name the choice by
  const int screenCells = console::ScreenRows() * 80;
  for (int cell = (row - 1) * 80 + (col - 1); cell < screenCells && text.size() < kTextMax; ++cell) {
    const uint8_t ch = UpperAt(cell / 80 + 1, cell % 80 + 1);
    if (ch == ' ') break;
    text += static_cast<char>(ch);
  }
  return text;
}

class Rows final : public MenuChoices {
 public:
  explicit Rows(const Layout& at) : at_(at) {}

  void ToggleBar(int row) override { ToggleHighlight(RowStretch(at_, row)); }

  void ResultsFor(int row) override {
    Unit().MenuChoice = static_cast<uint16_t>(ChoicesUpTo(row));
    Unit().MenuLetter = Running().choices[static_cast<std::size_t>(row)];
    Unit().MenuText = RowText(at_, row);
  }

 private:
  const Layout& at_;
};

int StartRow(const Layout& at) {
  MenuState& s = Unit();
  if (s.MenuStart <= 0) return at.first;
  int count = 0;
  for (int r = 1; r <= at.rows; ++r) {
    if (IsChoice(r) && ++count == s.MenuStart) return r;
  }
  return at.last;
}

}  // namespace

void VerticalMenu() {
  screen::ScreenState& shared = screen::Unit();
  RunningMenu& run = Running();
  MenuState& s = Unit();
  s.MenuChoice = 0;
  s.MenuLetter = ' ';
  s.MenuText.clear();
  s.MenuExit = false;

  Layout at;
  // The choice table has room for 68 rows: a taller screen is cut to it, and so is a
  // rectangle reaching past the screen's last row.
  at.rows = std::min<int>(console::ScreenRows(), kChoiceTableRows);
  at.left = std::max<int>(run.left, 1);
  at.right = std::min<int>(run.right, 80);
  // A top row that the shift takes to 0 is not supported; it is read as row 1.
  at.top = std::max(run.top - shared.MenuRowShift, 1);
  at.bottom = std::min(run.bottom - shared.MenuRowShift, at.rows);

  FindChoices(at);
  if (at.first == 0) {
    ShowErrorLine(254, "ERROR: No menu choices found.");
    return;
  }

  Rows rows(at);
  int cur = StartRow(at);
  HideMenuCursor();
  rows.ToggleBar(cur);
  rows.ResultsFor(cur);
  if (s.HighlightHook != nullptr) {
    CallHook(s.HighlightHook);
    HideMenuCursor();
  }

  uint8_t key = 0;
  int sel = 0;
  // A highlight hook that sets MenuExit takes the choice it was shown, before any key.
  while (!s.MenuExit) {
    key = ReadMenuKey(static_cast<uint8_t>(cur), MenuKind::Vertical);
    s.MenuKey = key;
    sel = 0;
    if (key == kKeyDown) {
      rows.ToggleBar(cur);
      do {
        ++cur;
      } while (cur <= at.bottom && !IsChoice(cur));
      if (cur > at.bottom) cur = at.first;
      rows.ToggleBar(cur);
    }
    if (key == kKeyUp) {
      rows.ToggleBar(cur);
      do {
        --cur;
      } while (cur >= at.top && !IsChoice(cur));
      if (cur < at.top) cur = at.last;
      rows.ToggleBar(cur);
    }

    // A click on a choice highlights it and takes it, as Enter there would.
    if (run.click && run.clickRow >= at.top && run.clickRow <= at.bottom && IsChoice(run.clickRow)) {
      rows.ToggleBar(cur);
      cur = run.clickRow;
      rows.ToggleBar(cur);
      run.enter = true;
    }

    if (run.enter) {
      sel = cur;
      s.MenuKey = kKeyEnter;
    } else if (key == kKeyTakeLeft || key == kKeyTakeRight) {
      sel = cur;
    } else if (key == kKeyUp || key == kKeyDown) {
      sel = 0;
    } else if (!s.HotKeyHit) {
      sel = FirstWithLetter(key, at.rows);
    }

    rows.ResultsFor(cur);
    // The vertical menu calls the hooks only for keys that make no choice.
    if (sel == 0 && !run.esc && CallKeyHooks(false)) sel = cur;
    if (sel != 0 || run.esc) break;
  }

  if (run.esc) sel = 0;
  if (sel == 0 && !run.esc) sel = cur;  // MenuExit: the current choice
  EndMenu(rows, key == kKeyEsc, false, cur, sel);
}

}  // namespace menu
