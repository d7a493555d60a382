// The presentation's main routine: start-up in its fixed order, the title, the main screen and
// the main menu loop, and the shutdown.
#pragma once

#include "app/calculator.h"  // the calculator's state, zeroed by the start-up

namespace app {

// The presentation's state as loaded, then the start-ups of the units below the application,
// in their order.
void UnitStartups();
void ShowTitle();
void DrawBanner();
// Title, main screen and the menu loop; ends the process with exit code 0, except at a
// booth (kiosk.h), where it returns when the menu is left.
void RunPresentation();
// Light grey on black, a clear screen, and the end of the process with exit code 0.
[[noreturn]] void Shutdown();
// The whole program, from the units' start-ups to the end of the process.
void Main();

}  // namespace app
