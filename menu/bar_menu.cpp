#include "menu/bar_menu.h"

#include <algorithm>
#include <array>

#include "console/console_layer.h"
#include "menu/error_line.h"
#include "menu/key_reader.h"
#include "menu/menu_engine.h"
#include "screen/video.h"

namespace menu {
namespace {

// A bar offers at most 24 items; words after the 24th are ignored.
constexpr int kMaxItems = 24;

struct Item {
  int first = 0;  // first column
  int last = 0;   // last column as the bar and the marked-letter test use it
  int textEnd = 0;  // last column of MenuText
  uint8_t letter = kNotAChoice;
};

struct Bar {
  int row = 1;
  int left = 1, right = 80;
  std::array<Item, kMaxItems + 1> items{};  // 1 to 24
  int n = 0;
};

uint8_t Upper(int row, int col) { return console::UpCaseChar(screen::ScreenChar(row, col)); }

void FindItems(Bar& bar) {
  Running.choices[0] = kMaxItems;
  for (int i = 1; i <= kMaxItems; ++i) Running.choices[static_cast<std::size_t>(i)] = kNotAChoice;
  int col = bar.left;
  for (int j = 1; col <= bar.right && j <= kMaxItems; ++j) {
    while (col <= bar.right && !IsMenuLetter(Upper(bar.row, col))) ++col;
    if (col > bar.right) break;
    Item& item = bar.items[static_cast<std::size_t>(j)];
    item.first = col;
    item.letter = Upper(bar.row, col);
    Running.choices[static_cast<std::size_t>(j)] = item.letter;
    bar.n = j;
    col = std::min(col + 1, bar.right);
    while (col <= bar.right && IsMenuLetter(Upper(bar.row, col))) ++col;
    if (col > bar.right) {
      // A word running up to the right column: the bar and the marked-letter test end one
      // column short of it, but the word's text keeps its last letter.
      item.last = bar.right - 1;
      item.textEnd = bar.right;
    } else {
      item.last = col - 1;
      item.textEnd = item.last;
    }
    if (item.last > item.first && item.last <= bar.right - 3) {
      // Against the cell left of the word; a word in column 1 has none and is its own base.
      const uint8_t base = screen::ScreenAttr(bar.row, item.first > 1 ? item.first - 1 : item.first);
      int marked = 0;
      uint8_t markedLetter = 0;
      for (int c = item.first; c < item.last; ++c) {
        const uint8_t ch = Upper(bar.row, c);
        if (screen::ScreenAttr(bar.row, c) != base && IsMenuLetter(ch)) {
          ++marked;
          markedLetter = ch;
        }
      }
      if (marked == 1) {
        item.letter = markedLetter;
        Running.choices[static_cast<std::size_t>(j)] = markedLetter;
      }
    }
  }
  Running.choiceCount = static_cast<uint16_t>(bar.n);
}

BarStretch ItemStretch(const Bar& bar, int i) {
  const Item& item = bar.items[static_cast<std::size_t>(i)];
  BarStretch s;
  s.row = bar.row;
  // One cell either side of the word; there is none left of column 1.
  s.saveCol = std::max(item.first - 1, 1);
  const int end = std::min(item.last + 1, 80);
  s.saveCount = end - s.saveCol + 1;
  s.paintCol = item.first == bar.left ? item.first : std::max(item.first - 1, 1);
  s.paintCount = end - s.paintCol + 1;
  s.invertCell = 1;
  return s;
}

void ResultsFor(const Bar& bar, int i) {
  const Item& item = bar.items[static_cast<std::size_t>(i)];
  MenuChoice = static_cast<uint16_t>(i);
  MenuLetter = Running.choices[static_cast<std::size_t>(i)];
  MenuText.clear();
  for (int c = item.first; c <= item.textEnd; ++c) MenuText += static_cast<char>(Upper(bar.row, c));
}

}  // namespace

void BarMenu() {
  Bar bar;
  bar.row = std::max(Running.top - MenuRowShift, 1);
  bar.left = std::max<int>(Running.left, 1);
  bar.right = std::min<int>(Running.right, 80);

  FindItems(bar);
  if (bar.n == 0) {
    ShowErrorLine(254, "ERROR: No menu choices found.");
    return;
  }

  int cur = MenuStart > 0 ? std::min<int>(MenuStart, bar.n) : 1;
  HideMenuCursor();
  ToggleHighlight(ItemStretch(bar, cur));
  if (HighlightHook != nullptr) {
    ResultsFor(bar, cur);
    CallHook(HighlightHook);
  }

  uint8_t key = 0;
  int sel = 0;
  do {
    key = ReadMenuKey(static_cast<uint8_t>(cur), MenuKind::Bar);
    sel = 0;
    MenuKey = key;
    if (key == kKeyRight) {
      ToggleHighlight(ItemStretch(bar, cur));
      cur = cur + 1 > bar.n ? 1 : cur + 1;
      ToggleHighlight(ItemStretch(bar, cur));
    } else if (key == kKeyLeft) {
      ToggleHighlight(ItemStretch(bar, cur));
      cur = cur - 1 < 1 ? bar.n : cur - 1;
      ToggleHighlight(ItemStretch(bar, cur));
    }

    if (Running.enter) {
      sel = cur;
      MenuKey = kKeyEnter;
    } else if (key == kKeyEndUp || key == kKeyEndDown) {
      sel = cur;
    } else if (!HotKeyHit) {
      for (int i = 1; i <= bar.n; ++i) {
        if (Running.choices[static_cast<std::size_t>(i)] == key) {
          sel = i;
          break;
        }
      }
    }

    ResultsFor(bar, cur);
    if (!Running.esc) {
      const uint8_t color = MenuColor;
      if (HighlightHook != nullptr) HighlightHook();
      if (HotKeyHit && HotKeyHook != nullptr) {
        HotKeyHook();
        HideMenuCursor();
        if (MenuExit) sel = cur;
      }
      MenuColor = color;
    }
  } while (sel == 0 && !Running.esc);

  if (Running.esc) sel = 0;
  ToggleHighlight(ItemStretch(bar, cur));
  if (key == kKeyEsc) {
    MenuChoice = 0;
    MenuLetter = ' ';
    MenuText.clear();
  } else if (key == kKeyEndUp || key == kKeyEndDown) {
    // The menu was left, not used: the bar stays removed and MenuStart stays.
  } else {
    ToggleHighlight(ItemStretch(bar, sel));
    ResultsFor(bar, sel);
    MenuStart = static_cast<int16_t>(sel);
    CallHook(HighlightHook);
  }
  RestoreMenuCursor();
}

}  // namespace menu
