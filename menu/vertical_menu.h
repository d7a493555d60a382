// The vertical menu: each row of the rectangle that holds a visible character is a choice.
#pragma once

namespace menu {

// Runs over the running menu's rectangle; called by ScreenMenu.
void VerticalMenu();

}  // namespace menu
