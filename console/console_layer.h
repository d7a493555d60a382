// The form unit's console layer: colour attributes, cursor shapes, bell, coordinate
// conventions and direct screen writes (with retrace waits on a CGA and a multitasker's shadow
// buffer refreshed after writes). Ordinary console output is the platform's (pc/console.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_state.h"

namespace console {

// The layer's start-up, run inside the form unit's start-up after its memory check and exit
// handler: insert mode, colours, bell, video segment and cursor shapes, snow check, shadow
// buffer, start-up cursor.
void ConsoleStartup();

// Settings.
void SetColors(uint8_t normalFg, uint8_t normalBg, uint8_t enhancedFg, uint8_t enhancedBg);
void SetActiveGetColor(uint8_t fg, uint8_t bg);
void SetBell(uint16_t frequency, int16_t count, uint16_t duration);
void SetRowColMode(uint8_t mode);
void EnableEscape();

// Cursor.
void HideCursor();
void ShowCursor();
void SetCursorShape(uint16_t shape);
void SaveStartupCursor(uint16_t& shape);

// Positions.
uint8_t ScreenRows();
void ConvertRowCol(uint8_t& col, uint8_t& row);
uint16_t WindowRow(uint16_t row);
uint16_t WindowCol(uint16_t col);

// Output. SayAt takes (column, row) in the window; the direct writes take absolute (row, col).
void SayAt(uint8_t col, uint8_t row, std::string_view text);
void WriteString(std::string_view text, uint16_t row, uint16_t col, uint8_t attr);
void WriteAttr(uint16_t count, uint16_t row, uint16_t col, uint8_t attr);
// Cell addresses are linear addresses of the machine; CellAddress names cell (row, col) of the
// layer's screen buffer.
uint32_t CellAddress(uint16_t row, uint16_t col);
void CopyFromScreen(uint32_t source, uint8_t* destination, uint16_t count);
void CopyToScreen(const uint8_t* source, uint32_t destination, uint16_t count);
void RefreshScreen();

// Keyboard, sound, text.
void WaitForKey(std::string_view prompt);
void SoundBell();
uint8_t UpCaseChar(uint8_t ch);

// Video facts used at start.
uint8_t GetVideoMode();
bool HasEgaOrBetter();
void DetectShadowBuffer();

}  // namespace console
