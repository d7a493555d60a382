// The console layer's state: its colours, bell, coordinate and editor settings, the screen
// buffer it writes to and the cursor shapes, and the colour stack. One value per program, held
// by its machine; the members' initialisers are the values the program is loaded with, and
// ConsoleStartup's own steps set the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/heap_owned.h"

namespace console {

// The four attributes of the console layer, in the order a colour stack node keeps them.
struct ColorSet {
  uint8_t NormalColor;
  uint8_t EnhancedColor;
  uint8_t ActiveGetColor;
  uint8_t ConsoleAttr;
};

// A node of the colour stack is charged 8 heap bytes, as on the PC: the ColorSet and a 4-byte
// link to the node below. The node itself is a C++ object owned with its charge, so popping it,
// or emptying the stack at start-up, gives both back; a node of a heap that is gone is only
// forgotten.
struct ColorNode {
  ColorSet colors{};
  pc::HeapOwned<ColorNode> below;
};
inline constexpr std::size_t kColorNodeBytes = 8;

struct ConsoleState {
  uint8_t NormalColor = 0x07;         // SAY text, the editor's messages
  uint8_t EnhancedColor = 0x70;       // GET fields
  uint8_t ActiveGetColor = 0;         // 0: the field being edited keeps its colour
  uint16_t BellFrequency = 550;       // Hz
  int16_t BellCount = 0;              // 0: silent
  uint16_t BellDuration = 100;        // ms, tone and pause alike
  bool RowColMode = false;            // SAY/GET coordinates as (row, column) from 0
  uint8_t MessageRow = 1;
  bool EscapeExits = false;           // Esc ends a READ
  bool InsertMode = false;
  bool CursorVisible = true;
  uint16_t VideoSegment = 0xB800;     // 0xB000 in mode 7, or the shadow buffer's (start-up)
  uint16_t VideoOffset = 0;           // 0, or the shadow buffer's offset
  uint16_t OverwriteCursorShape = 0x0607;  // 0x0C0D in mode 7 (start-up)
  uint16_t InsertCursorShape = 0x0407;     // 0x070D in mode 7 (start-up)
  uint16_t StartupCursorShape = 0x0607;    // restored at exit
  bool SnowCheck = false;
  bool ShadowBufferActive = false;

  pc::HeapOwned<ColorNode> ColorStack;  // the top node; empty when the stack is
};

// The running program's state of the layer.
ConsoleState& Unit();

}  // namespace console
