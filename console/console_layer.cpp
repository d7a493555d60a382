// Settings, cursor, positions, keyboard, bell, case mapping, video facts and the start-up of the
// console layer. The direct writes are in direct_writes.cpp.
#include "console/console_layer.h"

#include <string>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace console {

namespace {

// The layer's state as the program is loaded. ConsoleStartup begins from the same values and
// then takes its own steps, so a second start-up on another machine keeps nothing from the first.
struct ConsoleDefaults {
  uint8_t normalColor = 0x07;
  uint8_t enhancedColor = 0x70;
  uint8_t activeGetColor = 0;
  uint16_t bellFrequency = 550;
  int16_t bellCount = 0;
  uint16_t bellDuration = 100;
  bool rowColMode = false;
  uint8_t messageRow = 1;
  bool escapeExits = false;
  bool insertMode = false;
  bool cursorVisible = true;
  uint16_t videoSegment = 0xB800;
  uint16_t videoOffset = 0;
  uint16_t overwriteCursorShape = 0x0607;
  uint16_t insertCursorShape = 0x0407;
  uint16_t startupCursorShape = 0x0607;
  bool snowCheck = false;
  bool shadowBufferActive = false;
};
constexpr ConsoleDefaults kDefaults;

}  // namespace

uint8_t NormalColor = kDefaults.normalColor;
uint8_t EnhancedColor = kDefaults.enhancedColor;
uint8_t ActiveGetColor = kDefaults.activeGetColor;
uint16_t BellFrequency = kDefaults.bellFrequency;
int16_t BellCount = kDefaults.bellCount;
uint16_t BellDuration = kDefaults.bellDuration;
bool RowColMode = kDefaults.rowColMode;
uint8_t MessageRow = kDefaults.messageRow;
bool EscapeExits = kDefaults.escapeExits;
bool InsertMode = kDefaults.insertMode;
bool CursorVisible = kDefaults.cursorVisible;
uint16_t VideoSegment = kDefaults.videoSegment;
uint16_t VideoOffset = kDefaults.videoOffset;
uint16_t OverwriteCursorShape = kDefaults.overwriteCursorShape;
uint16_t InsertCursorShape = kDefaults.insertCursorShape;
uint16_t StartupCursorShape = kDefaults.startupCursorShape;
bool SnowCheck = kDefaults.snowCheck;
bool ShadowBufferActive = kDefaults.shadowBufferActive;

namespace {

// The console window is the whole screen: nothing in the system narrows it.
constexpr uint16_t kWindowRowOrigin = 0;
constexpr uint16_t kWindowColOrigin = 0;
constexpr std::size_t kMaxText = 255;

uint8_t ComposeAttr(uint8_t fg, uint8_t bg) {
  if (fg > 15) fg = static_cast<uint8_t>((fg & 0x0F) | 0x80);  // blinking foreground
  return static_cast<uint8_t>(fg | ((bg & 7) << 4));
}

void ReadKeyWithScan() {
  if (pc::ReadKey() == 0) pc::ReadKey();  // an extended key brings its scan code
}

}  // namespace

// --- settings ---

void SetColors(uint8_t normalFg, uint8_t normalBg, uint8_t enhancedFg, uint8_t enhancedBg) {
  EnhancedColor = ComposeAttr(enhancedFg, enhancedBg);
  NormalColor = ComposeAttr(normalFg, normalBg);
  // The console's own colour calls apply the same composition.
  pc::TextColor(normalFg);
  pc::TextBackground(normalBg);
}

void SetActiveGetColor(uint8_t fg, uint8_t bg) {
  ActiveGetColor = static_cast<uint8_t>(bg * 16 + fg);  // no blink rule, no masking
}

void SetBell(uint16_t frequency, int16_t count, uint16_t duration) {
  BellFrequency = frequency;
  BellCount = count;
  BellDuration = duration;
}

void SetRowColMode(uint8_t mode) {
  RowColMode = mode == 1;
  // Not a toggle: the previous mode is not looked at, so the same call twice moves it twice.
  if (RowColMode && MessageRow != 0) {
    --MessageRow;
  } else {
    ++MessageRow;
  }
}

void EnableEscape() { EscapeExits = true; }

// --- cursor ---

void HideCursor() {
  pc::bios::SetCursorShape(pc::kHiddenCursor);
  CursorVisible = false;
}

void ShowCursor() {
  pc::bios::SetCursorShape(InsertMode ? InsertCursorShape : OverwriteCursorShape);
  CursorVisible = true;
}

void SetCursorShape(uint16_t shape) {
  pc::bios::SetCursorShape(shape);
  CursorVisible = true;
}

void SaveStartupCursor(uint16_t& shape) {
  shape = pc::bios::CursorShape();
  // A monochrome BIOS that reports the colour default has the underline at 12-13.
  if (VideoSegment == 0xB000 && shape == 0x0607) shape = 0x0C0D;
}

// --- positions ---

uint8_t ScreenRows() { return pc::bios::RowsOnScreen(); }

void ConvertRowCol(uint8_t& col, uint8_t& row) {
  const auto newRow = static_cast<uint8_t>(col + 1);
  const auto newCol = static_cast<uint8_t>(row + 1);
  col = newCol == 0 ? uint8_t{1} : newCol;
  row = newRow == 0 ? uint8_t{1} : newRow;
  if (col > 80) col = 80;
  if (row > ScreenRows()) row = ScreenRows();
}

uint16_t WindowRow(uint16_t row) { return static_cast<uint16_t>(row + kWindowRowOrigin); }
uint16_t WindowCol(uint16_t col) { return static_cast<uint16_t>(col + kWindowColOrigin); }

// --- output at a window position ---

void SayAt(uint8_t col, uint8_t row, std::string_view text) {
  const std::string copy(text.substr(0, kMaxText));
  if (RowColMode) ConvertRowCol(col, row);
  if (row == 0) row = 1;  // the column is left as it is
  WriteString(copy, WindowRow(row), WindowCol(col), NormalColor);
  // One blank column after the text, where a GET that follows the SAY begins; a position off
  // the window leaves the cursor where it was.
  pc::GotoXY(col + static_cast<int>(copy.size()) + 1, row);
  RefreshScreen();
}

// --- keyboard, sound, text ---

void WaitForKey(std::string_view prompt) {
  if (!prompt.empty()) pc::Write(prompt);
  ReadKeyWithScan();
  while (pc::KeyPressed()) ReadKeyWithScan();  // type-ahead is thrown away
}

void SoundBell() {
  pc::NoSound();
  int16_t n = BellCount;
  while (n > 0) {
    pc::Sound(BellFrequency);
    pc::Delay(BellDuration);
    pc::NoSound();
    --n;
    if (n > 0) pc::Delay(BellDuration);  // a pause between tones, none after the last
  }
}

uint8_t UpCaseChar(uint8_t ch) {
  if (ch < 'a') return ch;
  if (ch <= 'z') return static_cast<uint8_t>(ch - 0x20);
  switch (ch) {  // the national letters of code page 437
    case 0x84: return 0x8E;  // a umlaut
    case 0x94: return 0x99;  // o umlaut
    case 0x81: return 0x9A;  // u umlaut
    case 0xA4: return 0xA5;  // n tilde
    case 0x82: return 0x90;  // e acute
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae ligature
    default: return ch;
  }
}

// --- video facts ---

uint8_t GetVideoMode() { return pc::bios::GetVideoMode(); }

// CX goes in as 0xFFFF; an EGA or later BIOS overwrites it with its switch settings.
bool HasEgaOrBetter() { return pc::bios::GetEgaInformation().cx != 0xFFFF; }

// --- start-up ---

void ConsoleStartup() {
  NormalColor = kDefaults.normalColor;
  EnhancedColor = kDefaults.enhancedColor;
  ActiveGetColor = kDefaults.activeGetColor;
  BellFrequency = kDefaults.bellFrequency;
  BellCount = kDefaults.bellCount;
  BellDuration = kDefaults.bellDuration;
  RowColMode = kDefaults.rowColMode;
  MessageRow = kDefaults.messageRow;
  EscapeExits = kDefaults.escapeExits;
  InsertMode = kDefaults.insertMode;
  CursorVisible = kDefaults.cursorVisible;
  VideoSegment = kDefaults.videoSegment;
  VideoOffset = kDefaults.videoOffset;
  OverwriteCursorShape = kDefaults.overwriteCursorShape;
  InsertCursorShape = kDefaults.insertCursorShape;
  StartupCursorShape = kDefaults.startupCursorShape;
  SnowCheck = kDefaults.snowCheck;
  ShadowBufferActive = kDefaults.shadowBufferActive;

  // The start-up's own steps: the video segment and cursor shapes of the mode, the snow check,
  // the shadow buffer and the shape found at start.
  if (GetVideoMode() == 7) {
    VideoSegment = 0xB000;
    OverwriteCursorShape = 0x0C0D;
    InsertCursorShape = 0x070D;
  } else {
    VideoSegment = 0xB800;
    OverwriteCursorShape = 0x0607;
    InsertCursorShape = 0x0407;
  }
  SnowCheck = VideoSegment == 0xB800 && !HasEgaOrBetter();
  DetectShadowBuffer();
  SaveStartupCursor(StartupCursorShape);
}

}  // namespace console
