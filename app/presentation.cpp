#include "app/presentation.h"

#include "app/topics.h"
#include "console/console_layer.h"
#include "errors/country.h"
#include "menu/menu_engine.h"
#include "pc/console.h"
#include "pc/keys.h"
#include "pc/side_channel.h"
#include "sayget4/forms_unit.h"
#include "screen/painter.h"
#include "screen/video.h"
#include "screen/window_stack.h"
#include "screens/catalogue.h"

namespace app {

namespace {

constexpr uint8_t kShade = 0xB0;

// One pass of the menu per choice; false when the presentation is to end.
bool MenuPass() {
  menu::SetHighlightHook(PreviewTopic);
  const menu::MenuResult chosen = menu::RunMenu(4, 2, 17, 24, 15, 4);
  if (const Topic* topic = TopicByLetter(chosen.letter)) {
    switch (topic->kind) {
      case TopicKind::Page: RestoreMenuPanel(); break;
      case TopicKind::WhatIf:
        Unit().whatIfRunning = true;
        RunWhatIf();
        Unit().whatIfRunning = false;
        break;
      case TopicKind::Quit: break;
    }
  }
  return chosen.letter != 'Q' && chosen.choice != 0;
}

}  // namespace

void Shutdown() {
  console::SetColors(7, 0, 0, 7);
  pc::ClrScr();
  pc::Halt(0);
}

void UnitStartups() {
  Unit() = {};  // the presentation's own state, as the program is loaded
  errors::EnvironmentStartup();
  screen::VideoStartup();
  menu::MenuStartup();
  sayget4::FormsStartup();
}

void ShowTitle() {
  // F1 and F2 as menu hot keys: the list ";<" of their scan codes.
  constexpr char kHelpKeys[] = {static_cast<char>(pc::keys::scan::kF1), static_cast<char>(pc::keys::scan::kF2)};
  menu::SetHotKeys(std::string_view(kHelpKeys, sizeof kHelpKeys), HelpHotKey);
  pc::ClrScr();
  Unit().FirstLevelCount = 0;
  screen::PaintScreen(screens::TitleScreen);
  // The title's words above its key hint.
  pc::AnnouncePage("title", "Title", {2, 1, 24, 80});
  console::WaitForKey("");
  console::SetRowColMode(0);
  console::HideCursor();
  pc::SetCheckBreak(false);
  console::EnableEscape();
  if (screen::IsColorDisplay()) {
    console::SetColors(15, 1, 15, 1);
    console::SetActiveGetColor(15, 5);
  }
  console::SetBell(1000, 1, 25);
  pc::ClrScr();
}

void DrawBanner() {
  console::SayAt(4, 1, "  QUILLSTREAM LANTERN...  Access to a better financial future.            ");
  pc::ConsoleAttr() = 0x1F;
  for (int col : {1, 2, 3, 78, 79, 80}) {
    pc::GotoXY(col, 1);
    pc::WriteChar(kShade);
  }
}

void RunPresentation() {
  // A monochrome adapter shows the bar (0x4F) and the items (0x0A) alike, as bright text, and
  // the column-19 line (0x01) underlined: the toolkit's monochrome mode highlights by reverse
  // video and reduces every painted attribute to normal, bright and reverse.
  screen::Unit().InverseHighlight = !screen::IsColorDisplay();
  ShowTitle();
  Unit().ShowCalculatorForm = true;
  screen::PaintScreen(screens::MainScreen);
  screen::PaintScreen(screens::MenuBox);
  DrawBanner();
  ZeroCalculator();
  while (MenuPass()) {
  }
  // At a booth the presentation starts again instead (kiosk.cpp).
  if (Unit().kiosk != nullptr) return;
  Shutdown();
}

void Main() {
  UnitStartups();
  RunPresentation();
}

}  // namespace app
