// The presentation driven headless as a user drives it: title, main screen, the topic pages
// and hints as the highlight moves, the help pages, and the ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "app/topics.h"
#include "console/color_stack.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "menu/menu_engine.h"
#include "pc/console.h"
#include "pc/headless/headless_host.h"
#include "screens/catalogue.h"
#include "tests/app/screen_check.h"
#include "tests/support/boot.h"

namespace {

using testing_support::ShowsScreen;

// Boots a machine, runs the units' start-ups and then the presentation with the keys given,
// until it ends or waits for a key the script does not hold.
class Presentation {
 public:
  explicit Presentation(const pc::MachineConfig& config = pc::MachineConfig())
      : booted(testing_support::BootMachine(config)) {}

  // Keys by name; "text:abc" types characters. Keys arrive together as type-ahead; "pause"
  // lets time pass (the title discards what was typed ahead of its one key).
  void Keys(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) {
      if (k == "pause") {
        rig.host.Pause(100);
      } else if (k.rfind("text:", 0) == 0) {
        rig.host.Text(k.substr(5));
      } else {
        ASSERT_TRUE(rig.host.KeyByName(k)) << k;
      }
    }
  }

  // Runs; the exit code when the process ended, nothing when it is waiting for more keys.
  std::optional<int> Run() {
    try {
      app::RunPresentation();
    } catch (const pc::ProcessExit& e) {
      return e.code;
    } catch (const pc::headless::ScriptExhausted&) {
    }
    return std::nullopt;
  }

  std::unique_ptr<pc::headless::Rig> booted;
  pc::headless::Rig& rig = *booted;
};

struct Topic {
  const char* page;
  const char* hint;
};

// Items 1 to 14 in menu order, with what highlighting each one shows.
constexpr std::array<Topic, 14> kTopics = {{
    {"GeneralPage", "HintHelp"},      {"VersionPage", "HintArrows"},
    {"VendorsPage", "HintArrows"},    {"NoLoadPage", "HintArrows"},
    {"MarketingPage", "HintHelp"},    {"AdvantagesPage", "HintArrows"},
    {"CommissionsPage", "HintArrows"}, {"CalculatorForm", "HintArrowsEnter"},
    {"TechnologyPage", "HintArrows"}, {"HardwarePage", "HintArrows"},
    {"PricesPage", "HintArrows"},     {"RealEstatePage", "HintHelp"},
    {"ContactsPage", "HintArrows"},   {"BlankPanel", "HintQuit"},
}};

TEST(Presentation, TitleWaitsForOneKey) {
  Presentation p;
  EXPECT_FALSE(p.Run().has_value());
  EXPECT_TRUE(ShowsScreen(p.rig, "TitleScreen"));
  EXPECT_EQ(screen::Unit().MenuColor, 0x00);
}

TEST(Presentation, AKeyLeavesTheTitleForTheMainScreenWithItsBanner) {
  Presentation p;
  p.Keys({"F1"});  // an extended key is one key too
  EXPECT_FALSE(p.Run().has_value());
  const std::string banner = "  QUILLSTREAM LANTERN...  Access to a better financial future.            ";
  EXPECT_EQ(p.rig.RowText(1, 4, 74), banner);
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(p.rig.AttrAt(1, col), 0x1F) << col;
    if (col <= 3 || col >= 78) {
      EXPECT_EQ(p.rig.CharAt(1, col), 0xB0) << col;
    }
  }
  EXPECT_TRUE(ShowsScreen(p.rig, "GeneralPage"));
  EXPECT_TRUE(ShowsScreen(p.rig, "HintHelp"));
  // The bar on General in bright white on red, the rest of the list as painted.
  EXPECT_EQ(p.rig.AttrAt(3, 4), 0x4F);
  EXPECT_EQ(p.rig.AttrAt(3, 17), 0x4F);
  EXPECT_EQ(p.rig.AttrAt(4, 4), 0x0B);
  EXPECT_EQ(console::Unit().NormalColor, 0x1F);
  EXPECT_EQ(console::Unit().EnhancedColor, 0x1F);
  EXPECT_EQ(console::Unit().ActiveGetColor, 0x5F);
  EXPECT_EQ(console::Unit().MessageRow, 2);
  EXPECT_TRUE(console::Unit().EscapeExits);
  EXPECT_EQ(app::Unit().FirstLevelCount, 0);
  EXPECT_TRUE(app::Unit().ShowCalculatorForm);
  EXPECT_FALSE(p.rig.machine->checkBreak);
  EXPECT_EQ(console::Unit().BellFrequency, 1000);
  EXPECT_EQ(console::Unit().BellCount, 1);
  EXPECT_EQ(console::Unit().BellDuration, 25);
}

TEST(Presentation, TypeAheadAtTheTitleIsDiscarded) {
  Presentation p;
  p.Keys({"Enter", "text:q", "Esc"});
  EXPECT_FALSE(p.Run().has_value());  // neither Q nor Esc reached the menu
  EXPECT_EQ(menu::Unit().MenuChoice, 1);
}

TEST(Presentation, MonochromeKeepsTheDefaultFormColours) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::MDA;
  Presentation p(config);
  p.Keys({"Space"});
  EXPECT_FALSE(p.Run().has_value());
  EXPECT_EQ(console::Unit().NormalColor, 0x07);
  EXPECT_EQ(console::Unit().EnhancedColor, 0x70);
  EXPECT_EQ(console::Unit().ActiveGetColor, 0x00);
  EXPECT_EQ(p.rig.AttrAt(1, 10), 0x07);
  EXPECT_EQ(p.rig.RowText(1, 6, 11), "QUILLSTREAM");
  // The banner's shade cells take 0x1F whatever the display.
  for (int col : {1, 2, 3, 78, 79, 80}) {
    EXPECT_EQ(p.rig.CharAt(1, col), 0xB0) << col;
    EXPECT_EQ(p.rig.AttrAt(1, col), 0x1F) << col;
  }
}

TEST(Presentation, EveryItemShowsItsPageAndHint) {
  for (std::size_t item = 0; item < kTopics.size(); ++item) {
    SCOPED_TRACE(kTopics[item].page);
    Presentation p;
    p.Keys({"Enter", "pause"});
    for (std::size_t k = 0; k < item; ++k) p.Keys({"Down"});
    EXPECT_FALSE(p.Run().has_value());
    EXPECT_TRUE(ShowsScreen(p.rig, kTopics[item].page));
    EXPECT_TRUE(ShowsScreen(p.rig, kTopics[item].hint));
    EXPECT_EQ(menu::Unit().MenuChoice, item + 1);
    const int row = 3 + static_cast<int>(item);
    EXPECT_EQ(p.rig.AttrAt(row, 4), 0x4F);
  }
}

TEST(Presentation, TheBarWrapsBothWays) {
  Presentation p;
  p.Keys({"Enter", "pause", "Up"});
  EXPECT_FALSE(p.Run().has_value());
  EXPECT_EQ(menu::Unit().MenuLetter, 'Q');
  EXPECT_TRUE(ShowsScreen(p.rig, "HintQuit"));
  Presentation q;
  q.Keys({"Enter", "pause", "Up", "Down", "Shift-Tab", "Tab"});
  EXPECT_FALSE(q.Run().has_value());
  EXPECT_EQ(menu::Unit().MenuLetter, 'G');
}

TEST(Presentation, HelpPages) {
  struct Case {
    std::vector<std::string> keys;
    const char* page;
    const char* hint;
  };
  const std::vector<Case> cases = {
      {{"F1"}, "GeneralHelpPage", "HintArrows"},
      {{"F1", "Down"}, "VersionPage", "HintArrows"},
      {{"Down", "Down", "Down", "Down", "F1"}, "MarketingHelpPage", "HintArrows"},
      {{"Up", "Up", "Up", "F1"}, "RealEstateHelpPage", "HintArrows"},
      {{"Down", "F1"}, "VersionPage", "HintArrows"},
      {{"F2"}, "GeneralPage", "HintHelp"},
      {{"F1", "F2"}, "GeneralPage", "HintHelp"},
      {{"Down", "Down", "Down", "Down", "F1", "F3"}, "MarketingPage", "HintHelp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Presentation p;
    p.Keys({"Enter", "pause"});
    for (const std::string& k : c.keys) p.Keys({k});
    EXPECT_FALSE(p.Run().has_value());
    EXPECT_TRUE(ShowsScreen(p.rig, c.page));
    EXPECT_TRUE(ShowsScreen(p.rig, c.hint));
  }
}

TEST(Presentation, F1BlinksAfterTheHelpHint) {
  Presentation p;
  p.Keys({"Enter", "pause"});
  EXPECT_FALSE(p.Run().has_value());
  EXPECT_TRUE(p.rig.machine->Visible().blink);
  EXPECT_EQ(p.rig.AttrAt(25, 18), 0xCF);
  EXPECT_EQ(p.rig.RowText(25, 18, 2), "F1");
}

TEST(Presentation, ChoosingATopicReopensTheMenuOnIt) {
  // A hot letter from General, or Enter and Right on the highlighted item.
  const std::vector<std::vector<std::string>> ways = {
      {"text:m"}, {"Down", "Down", "Down", "Down", "Enter"}, {"Down", "Down", "Down", "Down", "Right"}};
  for (const auto& keys : ways) {
    SCOPED_TRACE(keys.back());
    Presentation p;
    p.Keys({"Enter", "pause"});
    for (const std::string& k : keys) p.Keys({k});
    EXPECT_FALSE(p.Run().has_value());
    EXPECT_EQ(menu::Unit().MenuStart, 5);
    EXPECT_TRUE(ShowsScreen(p.rig, "MarketingPage"));
    EXPECT_EQ(p.rig.AttrAt(7, 4), 0x4F);
    EXPECT_EQ(p.rig.AttrAt(3, 4), 0x0B);  // no bar left on General: the menu box was repainted
  }
}

TEST(Presentation, WaysOut) {
  const std::vector<std::vector<std::string>> ways = {
      {"Esc"}, {"text:Q"}, {"text:q"}, {"Up", "Enter"}, {"Down", "Esc"}};
  for (const auto& keys : ways) {
    SCOPED_TRACE(keys.back());
    Presentation p;
    p.Keys({"Enter", "pause"});
    for (const std::string& k : keys) p.Keys({k});
    const std::optional<int> code = p.Run();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(p.rig.RowText(row), std::string(80, ' ')) << row;
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(p.rig.AttrAt(row, col), 0x07);
    }
    EXPECT_EQ(console::Unit().NormalColor, 0x07);
    EXPECT_EQ(console::Unit().EnhancedColor, 0x70);
    // The form unit's exit handler gave the start-up cursor back.
    EXPECT_EQ(p.rig.machine->Visible().cursorShape, console::Unit().StartupCursorShape);
    EXPECT_FALSE(p.rig.machine->Visible().cursorHidden);
  }
}

TEST(Presentation, PreviewTopicLeavesTheColourSetAsItFoundIt) {
  Presentation p;
  console::SetColors(14, 2, 3, 5);
  console::SetActiveGetColor(9, 6);
  pc::ConsoleAttr() = 0x3C;
  for (char letter : {'G', 'V', 'W', 'Q', 'R', 'Z'}) {
    menu::Unit().MenuLetter = static_cast<uint8_t>(letter);
    app::PreviewTopic();
    EXPECT_EQ(console::Unit().NormalColor, 0x2E);
    EXPECT_EQ(console::Unit().EnhancedColor, 0x53);
    EXPECT_EQ(console::Unit().ActiveGetColor, 0x69);
    EXPECT_EQ(pc::ConsoleAttr(), 0x3C);
  }
}

// Under a multitasker the display shows the adapter's memory, which the program's shadow buffer
// reaches only through the update call: what the user sees must still be what a plain machine
// shows, at every step of a walk through the whole presentation.
TEST(Presentation, UnderAMultitaskerTheDisplayShowsWhatAPlainMachineShows) {
  const std::vector<std::string> walk = {
      "Enter", "pause", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
      "Down", "Down", "Down", "Down", "F1", "Down", "F1", "Down", "F2", "Up", "Tab", "Tab", "Tab",
      "Tab", "F1", "text:m", "Up", "Shift-Tab", "F1", "text:r", "text:w", "text:v", "Esc"};
  for (std::size_t steps = 1; steps <= walk.size(); ++steps) {
    SCOPED_TRACE("after " + walk[steps - 1] + " (key " + std::to_string(steps) + ")");
    pc::MachineConfig multitasker;
    multitasker.multitasker = true;
    Presentation shadowed(multitasker);
    for (std::size_t k = 0; k < steps; ++k) shadowed.Keys({walk[k]});
    const std::optional<int> shadowedEnd = shadowed.Run();
    Presentation plain;
    for (std::size_t k = 0; k < steps; ++k) plain.Keys({walk[k]});
    const std::optional<int> plainEnd = plain.Run();
    ASSERT_EQ(shadowedEnd, plainEnd);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(shadowed.rig.CharAt(row, col), plain.rig.CharAt(row, col)) << row << "," << col;
        ASSERT_EQ(shadowed.rig.AttrAt(row, col), plain.rig.AttrAt(row, col)) << row << "," << col;
      }
    }
  }
}

TEST(Presentation, UnderAMultitaskerTheBarMovesOnTheDisplay) {
  pc::MachineConfig config;
  config.multitasker = true;
  Presentation p(config);
  p.Keys({"Enter", "pause", "Down", "Down"});
  EXPECT_FALSE(p.Run().has_value());
  EXPECT_EQ(p.rig.AttrAt(3, 4), 0x0B);  // General as the item list paints it
  for (int col = 4; col <= 17; ++col) EXPECT_EQ(p.rig.AttrAt(5, col), 0x4F) << col;
  EXPECT_TRUE(ShowsScreen(p.rig, "VendorsPage"));
}

std::vector<std::string> gErrors;
void RecordError() { gErrors.push_back(errors::Unit().ErrorText); }

// The colours are saved on the colour stack around the painting and taken back from it: with
// no heap left for a node, the push and then the pop report, in that order.
TEST(Presentation, PreviewTopicPaintsBetweenAPushAndAPopOfTheColours) {
  Presentation p;
  pc::Heap& heap = p.rig.machine->heap();
  const std::size_t blocks = heap.BlocksInUse();
  menu::Unit().MenuLetter = 'V';
  app::PreviewTopic();
  EXPECT_EQ(heap.BlocksInUse(), blocks);  // the node went back
  gErrors.clear();
  errors::Unit().ErrorHook = RecordError;
  const auto taken = testing_support::LeaveLargestFree(heap, 8);
  app::PreviewTopic();
  EXPECT_EQ(gErrors, (std::vector<std::string>{"[PushColors]", "Empty Colors Stack [PopColors]"}));
  EXPECT_TRUE(ShowsScreen(p.rig, "VersionPage"));
}

TEST(Presentation, WhatIfPageDependsOnTheCalculatorFlag) {
  Presentation p;
  menu::Unit().MenuLetter = 'W';
  app::Unit().ShowCalculatorForm = false;
  app::PreviewTopic();
  EXPECT_TRUE(app::Unit().ShowCalculatorForm);
  EXPECT_FALSE(ShowsScreen(p.rig, "CalculatorForm"));
  EXPECT_TRUE(ShowsScreen(p.rig, "HintArrowsEnter"));
  app::PreviewTopic();
  EXPECT_TRUE(ShowsScreen(p.rig, "CalculatorForm"));
}

// A minute without a key at the menu, on a help page and in the calculator's first field: the
// program waits once at each, and nothing wakes it before the next key.
TEST(Presentation, AMinuteWithoutAKeyIsOneWait) {
  pc::MachineConfig withMouse;
  withMouse.mouse = true;  // the menu and the fields poll the mouse too
  Presentation p(withMouse);
  constexpr int kMinute = 60'000;
  std::vector<uint64_t> presented;
  p.rig.host.onPresent = [&](const pc::Display&, uint64_t now) { presented.push_back(now); };
  const uint64_t start = p.rig.host.Now();
  p.Keys({"Space"});
  p.rig.host.Pause(kMinute);
  p.Keys({"F1"});
  p.rig.host.Pause(kMinute);
  p.Keys({"text:w"});
  p.rig.host.Pause(kMinute);
  p.Keys({"Esc"});
  p.rig.host.idleLimitMs = 0;
  p.Run();
  EXPECT_EQ(p.rig.RowText(3, 21, 40), "WHAT-IF COMMISSION PROJECTION CALCULATOR");
  for (int minute = 0; minute < 3; ++minute) {
    // Presents from the minute's first tick to its end: none but the wait's own, at its start.
    const uint64_t from = start + static_cast<uint64_t>(minute) * kMinute + 55;
    const uint64_t to = start + static_cast<uint64_t>(minute + 1) * kMinute;
    const auto during = std::count_if(presented.begin(), presented.end(),
                                      [&](uint64_t at) { return at >= from && at < to; });
    EXPECT_EQ(during, 0) << "minute " << minute;
  }
}

}  // namespace
