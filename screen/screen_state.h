// The screen unit's state: where its screen lives and how it is written (set by VideoStartup),
// the painter's settings, the window save stack, and what the menus above share with the
// painter. One value per program, held by its
// machine; the members' initialisers are the values the program is loaded with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/heap_owned.h"

namespace screen {

// One saved window. The node and its cells are charged to the PC's heap and owned: they go
// back to the heap together with the node.
struct SavedWindow {
  uint8_t left = 0, top = 0, right = 0, bottom = 0;  // 1-based
  pc::HeapBlock cells;  // row by row, two bytes a cell; empty when nothing was saved
  uint16_t size = 0;    // bytes in cells
  uint8_t status = 0;   // 0 once the cells are saved
  pc::HeapOwned<SavedWindow> next;  // the window pushed before this one

  const uint8_t* Cells() const { return static_cast<const uint8_t*>(cells.data()); }
};

// The node's size on the PC's heap, which the memory checks count with.
inline constexpr std::size_t kSavedWindowNodeBytes = 15;

struct ScreenState {
  // Screen access (video.h).
  uint16_t ScreenSegment = 0xB000;   // the shadow's segment under a multitasker
  uint16_t ScreenOffset = 0;         // row 1, column 1 within ScreenSegment
  bool ScreenSnowCheck = false;      // wait for the retrace around every access (CGA only)
  bool SnowCheckAllowed = true;      // off: the painter turns ScreenSnowCheck off before painting
  bool ScreenShadowActive = false;   // a multitasker keeps the screen in a shadow buffer
  uint16_t AttrSegment = 0xB800;     // the adapter's own memory, used by WriteAttrRun only
  bool EnhancedKeyboard = false;     // bit 4 of 0040:0096; the menus then leave the toggles alone
  uint16_t MenuCursorShape = 0x0607; // the cursor shape found at start-up, handed to the menus
  uint16_t ShadowSegment = 0;        // the shadow buffer's start, for the update call
  uint16_t ShadowOffset = 0;

  // Painter settings (painter.h); the overrides hold for one PaintScreen call.
  uint8_t ScreenRowOverride = 255;   // 255: the stored position
  uint8_t ScreenColOverride = 255;
  bool TopLineReserved = true;       // 24-row screens go to rows 2-25 and row 1 is blanked
  bool SaveUnder = false;            // save the covered rectangle on the window stack first

  // The window save stack (window_stack.h): the most recently pushed window; empty when the
  // stack is.
  pc::HeapOwned<SavedWindow> WindowStack;

  // Shared with the menus above: the painter sets the first three on every paint and reads the
  // last two; the menus read and set them all.
  uint8_t MenuColor = 0x70;        // attribute of the highlight bar
  uint8_t MenuRowShift = 0;        // subtracted from a menu rectangle's rows before use (0 or 1)
  bool MenuArmed = false;          // a menu is pending: ScreenMenu does nothing otherwise
  bool InverseHighlight = false;   // highlight by inverting colours even when MenuColor is set
  const uint8_t* ColorMap = nullptr;  // 128 attribute translations for a monochrome screen, or none

  // The menu unit's services, installed by its start-up: the menu a painted record carries
  // (columns left..right, rows top..bottom, from 1), and the unit's one-line error report.
  void (*RecordMenu)(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) = nullptr;
  void (*ErrorLine)(int16_t code, std::string_view message) = nullptr;
};

// The running program's state of the unit.
ScreenState& Unit();

}  // namespace screen
