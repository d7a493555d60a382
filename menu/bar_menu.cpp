#include "menu/bar_menu.h"

#include <algorithm>
#include <cstdint>
#include <array>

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
};

struct Bar {
  int row = 1;
  int left = 1, right = 80;
  std::array<Item, kMaxItems + 1> items{};  // 1 to 24
  int n = 0;
};

void FindItems(Bar& bar) {
  RunningMenu& run = Running();
  run.choices[0] = kMaxItems;
  for (int i = 1; i <= kMaxItems; ++i) run.choices[static_cast<std::size_t>(i)] = kNotAChoice;
  int col = bar.left;
  for (int j = 1; col <= bar.right && j <= kMaxItems; ++j) {
    while (col <= bar.right && !IsMenuLetter(UpperAt(bar.row, col))) ++col;
    if (col > bar.right) break;
    Item& item = bar.items[static_cast<std::size_t>(j)];
    item.first = col;
    uint8_t letter = UpperAt(bar.row, col);
    bar.n = j;
    col = std::min(col + 1, bar.right);
    while (col <= bar.right && IsMenuLetter(UpperAt(bar.row, col))) ++col;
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
      // The word's last character is not examined.
      const uint8_t base = screen::ScreenAttr(bar.row, item.first > 1 ? item.first - 1 : item.first);
      letter = MarkedLetter(bar.row, item.first, item.last - 1, base, letter);
    }
    run.choices[static_cast<std::size_t>(j)] = letter;
  }
  run.choiceCount = static_cast<uint16_t>(bar.n);
}

class Items final : public MenuChoices {
 public:
  explicit Items(const Bar& bar) : bar_(bar) {}

  void ToggleBar(int i) override {
    const Item& item = bar_.items[static_cast<std::size_t>(i)];
    BarStretch s;
    s.row = bar_.row;
    // One cell either side of the word; there is none left of column 1.
    s.saveCol = std::max(item.first - 1, 1);
    const int end = std::min(item.last + 1, 80);
    s.saveCount = end - s.saveCol + 1;
    s.paintCol = item.first == bar_.left ? item.first : std::max(item.first - 1, 1);
    s.paintCount = end - s.paintCol + 1;
    s.invertCell = 1;
    s.place = i;
    s.places = bar_.n;
    ToggleHighlight(s);
  }

  void ResultsFor(int i) override {
    const Item& item = bar_.items[static_cast<std::size_t>(i)];
    Unit().MenuChoice = static_cast<uint16_t>(i);
    Unit().MenuLetter = Running().choices[static_cast<std::size_t>(i)];
    Unit().MenuText.clear();
    for (int c = item.first; c <= item.textEnd; ++c) Unit().MenuText += static_cast<char>(UpperAt(bar_.row, c));
  }

 private:
  const Bar& bar_;
};

}  // namespace

void BarMenu() {
  RunningMenu& run = Running();
  MenuState& s = Unit();
  Bar bar;
  bar.row = std::max(run.top - screen::Unit().MenuRowShift, 1);
  bar.left = std::max<int>(run.left, 1);
  bar.right = std::min<int>(run.right, 80);

  FindItems(bar);
  if (bar.n == 0) {
    ShowErrorLine(254, "ERROR: No menu choices found.");
    return;
  }

  Items items(bar);
  int cur = s.MenuStart > 0 ? std::min<int>(s.MenuStart, bar.n) : 1;
  HideMenuCursor();
  items.ToggleBar(cur);
  if (s.HighlightHook != nullptr) {
    items.ResultsFor(cur);
    CallHook(s.HighlightHook);
  }

  uint8_t key = 0;
  int sel = 0;
  // A highlight hook that sets MenuExit takes the choice it was shown, before any key.
  while (!s.MenuExit) {
    key = ReadMenuKey(static_cast<uint8_t>(cur), MenuKind::Bar);
    sel = 0;
    s.MenuKey = key;
    if (key == kKeyRight) {
      items.ToggleBar(cur);
      cur = cur + 1 > bar.n ? 1 : cur + 1;
      items.ToggleBar(cur);
    } else if (key == kKeyLeft) {
      items.ToggleBar(cur);
      cur = cur - 1 < 1 ? bar.n : cur - 1;
      items.ToggleBar(cur);
    }

    // A click on an item's word highlights it and takes it, as Enter there would.
    if (run.click && run.clickRow == bar.row) {
      for (int i = 1; i <= bar.n; ++i) {
        const Item& item = bar.items[static_cast<std::size_t>(i)];
        if (run.clickCol < item.first || run.clickCol > item.textEnd) continue;
        items.ToggleBar(cur);
        cur = i;
        items.ToggleBar(cur);
        run.enter = true;
      }
    }

    if (run.enter) {
      sel = cur;
      s.MenuKey = kKeyEnter;
    } else if (key == kKeyEndUp || key == kKeyEndDown) {
      sel = cur;
    } else if (!s.HotKeyHit) {
      sel = FirstWithLetter(key, bar.n);
    }

    items.ResultsFor(cur);
    // The bar menu calls the hooks after choosing keys too; a key's own choice stands.
    if (!run.esc && CallKeyHooks(true) && sel == 0) sel = cur;
    if (sel != 0 || run.esc) break;
  }

  if (run.esc) sel = 0;
  if (sel == 0 && !run.esc) sel = cur;  // MenuExit: the current choice
  EndMenu(items, key == kKeyEsc, key == kKeyEndUp || key == kKeyEndDown, cur, sel);
}

}  // namespace menu
