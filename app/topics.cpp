/*
 * Ties the main menu to the screens: one table gives each item its letter, page, hint and help,
 * and the menu's callbacks paint from it. Moving the highlight previews a topic, F1 swaps in its
 * help page, and choosing What-if? hands over to the calculator. Preview and calculator share the
 * ShowCalculatorForm flag, which decides whether the empty form may cover what the calculator left
 * on the screen.
 */
#include "app/topics.h"

#include <initializer_list>
#include <string>

#include "app/presentation.h"
#include "console/color_stack.h"
#include "menu/menu_engine.h"
#include "pc/side_channel.h"
#include "pc/keys.h"
#include "screen/painter.h"
#include "screens/catalogue.h"

namespace app {

// The order matters: TopicByChoice takes the menu's choice number as a position, so General is 1,
// What-if? 8 and Quit 14. Letters must be unique, as TopicByLetter returns the first match. A null
// help page means F1 does nothing on that item.
const std::array<Topic, 14> Topics = {{
    {'G', "General", screens::GeneralPage, screens::HintHelp, screens::GeneralHelpPage, TopicKind::Page},
    {'V', "Version", screens::VersionPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'L', "Local Vendors", screens::VendorsPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'N', "No Load Retail", screens::NoLoadPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'M', "Marketing", screens::MarketingPage, screens::HintHelp, screens::MarketingHelpPage, TopicKind::Page},
    {'A', "Advantages", screens::AdvantagesPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'C', "Commissions", screens::CommissionsPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'W', "What-if?", screens::CalculatorForm, screens::HintArrowsEnter, nullptr, TopicKind::WhatIf},
    {'T', "Technology", screens::TechnologyPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'H', "Hardware", screens::HardwarePage, screens::HintArrows, nullptr, TopicKind::Page},
    {'P', "Prices", screens::PricesPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'R', "Real Estate", screens::RealEstatePage, screens::HintHelp, screens::RealEstateHelpPage, TopicKind::Page},
    {'S', "Subscriptions", screens::ContactsPage, screens::HintArrows, nullptr, TopicKind::Page},
    {'Q', "Quit", screens::BlankPanel, screens::HintQuit, nullptr, TopicKind::Quit},
}};

namespace {

void Paint(std::initializer_list<screen::ScreenRecord> records) {
  for (screen::ScreenRecord record : records) screen::PaintScreen(record);
}

}  // namespace

// Reads the rectangle from the record's own header bytes, so the announced area follows the
// painted one. The record must not be null.
pc::PageArea AreaOf(screen::ScreenRecord record) {
  namespace format = screen::record;
  return {record[format::kTopByte], record[format::kLeftByte], record[format::kBottomByte], record[format::kRightByte]};
}

const Topic* TopicByLetter(uint8_t letter) {
  for (const Topic& topic : Topics) {
    if (topic.letter == letter) return &topic;
  }
  return nullptr;
}

const Topic* TopicByChoice(uint16_t choice) {
  // Choice 0, with which MenuPass leaves the menu, has no topic; without this test, subtracting 1
  // from it would index far outside the table.
  if (choice < 1 || choice > Topics.size()) return nullptr;
  return &Topics[choice - 1u];
}

// The menu's highlight hook. The colours are pushed first and popped last, so painting a page does
// not change those the menu goes on with.
void PreviewTopic() {
  AppState& s = Unit();
  console::PushColors();
  if (const Topic* topic = TopicByLetter(menu::Unit().MenuLetter)) {
    if (topic->kind != TopicKind::WhatIf || s.ShowCalculatorForm) {
      Paint({topic->page});
      pc::AnnouncePage(topic->kind == TopicKind::WhatIf ? "form" : "topic", topic->name, AreaOf(topic->page));
    } else {
      // Back from the calculator: its notes page stays until the highlight moves.
      s.ShowCalculatorForm = true;
    }
    // Painted even when the page was skipped, so the hint fits the highlighted item after the
    // calculator as well.
    Paint({topic->hint});
    // The help hint switches blinking off for its "F1"; the strip beside the menu switches it
    // back on at once, so "F1" blinks.
    if (topic->hint == screens::HintHelp) Paint({screens::BlinkResetStrip});
  }
  console::PopColors();
}

void HelpHotKey() {
  // ShowTitle registers F1 and F2 with this one handler; F2 ends here without effect.
  if (menu::Unit().MenuKey != pc::keys::scan::kF1) return;
  const Topic* topic = TopicByChoice(menu::Unit().MenuChoice);
  if (topic != nullptr && topic->help != nullptr) {
    // The help page's hint replaces the one that offers F1, since the help is now showing.
    Paint({topic->help, screens::HintArrows});
    pc::AnnouncePage("help", std::string(topic->name) + " help", AreaOf(topic->help));
  }
}

void RestoreMenuPanel() { Paint({screens::HintArrows, screens::MenuBox}); }

void RunWhatIf() {
  using namespace screens;
  // The item list in light blue: the menu is not active while the values are entered.
  Paint({MenuBoxInactive, HintEnterValues, CalculatorForm});
  pc::AnnouncePage("form", "What-if?", AreaOf(CalculatorForm));
  // Lowered before the menu runs again, so the first preview of What-if? leaves the notes page
  // alone and raises the flag for the next one.
  Unit().ShowCalculatorForm = false;
  RunCalculator();
  CloseCalculator();
}

}  // namespace app
