// The bar menu: the words of one row are its items.
#pragma once

namespace menu {

// Runs over the running menu's row; called by ScreenMenu.
void BarMenu();

}  // namespace menu
