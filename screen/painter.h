// Screen records and their painter. A ScreenRecord is the compressed image of a rectangle of
// the text screen: a 12-byte header, then tokens of runs, literal cells and single cells
// (screen/record_format.h).
#pragma once

#include <cstdint>

#include "screen/record_format.h"

namespace screen {

using ScreenRecord = const uint8_t*;

// Painter settings; the overrides hold for one PaintScreen call.
extern uint8_t ScreenRowOverride;  // 255: the stored position
extern uint8_t ScreenColOverride;
extern bool TopLineReserved;       // 24-row screens go to rows 2-25 and row 1 is blanked
extern bool SaveUnder;             // save the covered rectangle on the window stack first

void PainterStartup();
void PaintScreen(ScreenRecord record);
// Fills count cells of a buffer (two bytes each) with one cell.
void FillCells(uint8_t* buffer, uint32_t count, uint16_t cell);

}  // namespace screen
