// The screen and menu unit's view of the display: where the screen lives, whether writes wait
// for the retrace, the adapter class, the blink mode, and the three low-level screen copies.
#pragma once

#include <cstdint>

#include "screen/screen_state.h"

namespace screen {

// Adapter classes are the high byte of the word DetectAdapter returns.
inline constexpr uint8_t kClassMono = 0x00;  // MDA (0x0010), Hercules (0x0020)
inline constexpr uint8_t kClassCga = 0x03;
inline constexpr uint8_t kClassEga = 0x04;
inline constexpr uint8_t kClassVga = 0x05;
inline constexpr uint8_t kClassMcga = 0x06;
inline constexpr uint8_t kClassHerculesPlus = 0x21;

// The unit's start-up: the window stack emptied, the state as loaded, then the screen address,
// snow checking, a multitasker's shadow buffer, the cursor shape and the keyboard type.
void VideoStartup();
uint8_t GetVideoMode();
uint16_t DetectAdapter();
bool IsColorDisplay();
void SetBlinkMode(uint8_t mode);

// Linear address of cell (row, column), counted from 1, in the unit's screen buffer.
uint32_t ScreenAddress(int row, int col);
// The screen buffer's first byte and its size in bytes (rows x 160).
uint32_t ScreenStart();
uint32_t ScreenBytes();

// Copies count cells (two bytes each) into the screen at screenAddress, or out of it. A copy
// is clipped at the end of the screen buffer; with ScreenSnowCheck each cell waits for retrace.
void CopyCellsIn(const uint8_t* source, uint32_t screenAddress, uint32_t count);
void CopyCellsOut(uint32_t screenAddress, uint8_t* destination, uint32_t count);
// Sets the attribute of count cells from (row, column) in AttrSegment; the characters stay.
void WriteAttrRun(uint32_t count, int row, int col, uint8_t attribute);
// Under a multitasker's shadow buffer, asks it to show count cells of the unit's screen from
// screenAddress on the display (the update call); nothing without one. The stretch is clipped
// to the screen buffer.
void RefreshCells(uint32_t screenAddress, uint32_t count);

// One cell of the unit's screen buffer, read directly.
uint8_t ScreenChar(int row, int col);
uint8_t ScreenAttr(int row, int col);

}  // namespace screen
