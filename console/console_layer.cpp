// Settings, cursor, positions, keyboard, bell, case mapping, video facts and the start-up of the
// console layer. The direct writes are in direct_writes.cpp.
#include "console/console_layer.h"

#include <string>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace console {

ConsoleState& Unit() { return pc::M().Unit<ConsoleState>(pc::UnitSlot::Console); }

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
  ConsoleState& s = Unit();
  s.EnhancedColor = ComposeAttr(enhancedFg, enhancedBg);
  s.NormalColor = ComposeAttr(normalFg, normalBg);
  // The console's own colour calls apply the same composition.
  pc::TextColor(normalFg);
  pc::TextBackground(normalBg);
}

void SetActiveGetColor(uint8_t fg, uint8_t bg) {
  Unit().ActiveGetColor = static_cast<uint8_t>(bg * 16 + fg);  // no blink rule, no masking
}

void SetBell(uint16_t frequency, int16_t count, uint16_t duration) {
  ConsoleState& s = Unit();
  s.BellFrequency = frequency;
  s.BellCount = count;
  s.BellDuration = duration;
}

void SetRowColMode(uint8_t mode) {
  ConsoleState& s = Unit();
  s.RowColMode = mode == 1;
  // Not a toggle: the previous mode is not looked at, so the same call twice moves it twice.
  if (s.RowColMode && s.MessageRow != 0) {
    --s.MessageRow;
  } else {
    ++s.MessageRow;
  }
}

void EnableEscape() { Unit().EscapeExits = true; }

// --- cursor ---

void HideCursor() {
  pc::bios::SetCursorShape(pc::kHiddenCursor);
  Unit().CursorVisible = false;
}

void ShowCursor() {
  ConsoleState& s = Unit();
  pc::bios::SetCursorShape(s.InsertMode ? s.InsertCursorShape : s.OverwriteCursorShape);
  s.CursorVisible = true;
}

void SetCursorShape(uint16_t shape) {
  pc::bios::SetCursorShape(shape);
  Unit().CursorVisible = true;
}

void SaveStartupCursor(uint16_t& shape) {
  shape = pc::bios::CursorShape();
  // A monochrome BIOS that reports the colour default has the underline at 12-13.
  if (Unit().VideoSegment == 0xB000 && shape == 0x0607) shape = 0x0C0D;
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
  ConsoleState& s = Unit();
  const std::string copy(text.substr(0, kMaxText));
  if (s.RowColMode) ConvertRowCol(col, row);
  if (row == 0) row = 1;  // the column is left as it is
  WriteString(copy, WindowRow(row), WindowCol(col), s.NormalColor);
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
  ConsoleState& s = Unit();
  pc::NoSound();
  int16_t n = s.BellCount;
  while (n > 0) {
    pc::Sound(s.BellFrequency);
    pc::Delay(s.BellDuration);
    pc::NoSound();
    --n;
    if (n > 0) pc::Delay(s.BellDuration);  // a pause between tones, none after the last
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
  ConsoleState& s = Unit();
  s = {};

  // The start-up's own steps: the video segment and cursor shapes of the mode, the snow check,
  // the shadow buffer and the shape found at start.
  if (GetVideoMode() == 7) {
    s.VideoSegment = 0xB000;
    s.OverwriteCursorShape = 0x0C0D;
    s.InsertCursorShape = 0x070D;
  } else {
    s.VideoSegment = 0xB800;
    s.OverwriteCursorShape = 0x0607;
    s.InsertCursorShape = 0x0407;
  }
  s.SnowCheck = s.VideoSegment == 0xB800 && !HasEgaOrBetter();
  DetectShadowBuffer();
  SaveStartupCursor(s.StartupCursorShape);
}

}  // namespace console
