// Screen records and their painter. A ScreenRecord is the compressed image of a rectangle of
// the text screen: a 12-byte header, then tokens of runs, literal cells and single cells
// (screen/record_format.h).
#pragma once

#include <cstdint>

#include "screen/record_format.h"
#include "screen/screen_state.h"

namespace screen {

using ScreenRecord = const uint8_t*;

void PaintScreen(ScreenRecord record);
// Fills count cells of a buffer (two bytes each) with one cell.
void FillCells(uint8_t* buffer, uint32_t count, uint16_t cell);

}  // namespace screen
