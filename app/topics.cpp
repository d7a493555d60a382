#include "app/topics.h"

#include <initializer_list>

#include "app/presentation.h"
#include "console/color_stack.h"
#include "menu/menu_engine.h"
#include "pc/keys.h"
#include "screen/painter.h"
#include "screens/catalogue.h"

namespace app {
namespace {

void Paint(std::initializer_list<screen::ScreenRecord> records) {
  for (screen::ScreenRecord record : records) screen::PaintScreen(record);
}

}  // namespace

void PreviewTopic() {
  using namespace screens;
  console::PushColors();
  switch (menu::MenuLetter) {
    case 'G': Paint({GeneralPage, HintHelp, BlinkResetStrip}); break;
    case 'V': Paint({VersionPage, HintArrows}); break;
    case 'L': Paint({VendorsPage, HintArrows}); break;
    case 'N': Paint({NoLoadPage, HintArrows}); break;
    case 'M': Paint({MarketingPage, HintHelp, BlinkResetStrip}); break;
    case 'A': Paint({AdvantagesPage, HintArrows}); break;
    case 'C': Paint({CommissionsPage, HintArrows}); break;
    case 'W':
      if (ShowCalculatorForm) {
        Paint({CalculatorForm});
      } else {
        // Back from the calculator: its notes page stays until the highlight moves.
        ShowCalculatorForm = true;
      }
      Paint({HintArrowsEnter});
      break;
    case 'T': Paint({TechnologyPage, HintArrows}); break;
    case 'H': Paint({HardwarePage, HintArrows}); break;
    case 'P': Paint({PricesPage, HintArrows}); break;
    case 'R': Paint({RealEstatePage, HintHelp, BlinkResetStrip}); break;
    case 'S': Paint({ContactsPage, HintArrows}); break;
    case 'Q': Paint({BlankPanel, HintQuit}); break;
    default: break;
  }
  console::PopColors();
}

void HelpHotKey() {
  using namespace screens;
  if (menu::MenuKey != pc::keys::scan::kF1) return;
  switch (menu::MenuChoice) {
    case 1: Paint({GeneralHelpPage, HintArrows}); break;
    case 5: Paint({MarketingHelpPage, HintArrows}); break;
    case 12: Paint({RealEstateHelpPage, HintArrows}); break;
    default: break;
  }
}

void RestoreMenuPanel() { Paint({screens::HintArrows, screens::MenuBox}); }

void RunWhatIf() {
  // The calculator's data entry comes with the form toolkit; until then the item behaves as
  // the other topics do, its page showing the empty form.
  RestoreMenuPanel();
}

}  // namespace app
