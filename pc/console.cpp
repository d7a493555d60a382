/*
 * Writes text into screen memory cell by cell and keeps the cursor in the BIOS data area, where
 * positions count from 0 while callers count from 1. Write feeds WriteChar, which acts on control
 * codes itself and sends other bytes to PutCell, then moves the cursor, wrapping and scrolling as
 * needed. Between BeginMessage and EndMessage, PutCell also records the rows it touches, and
 * ScrollUp keeps that record in step.
 */
#include "pc/console.h"

#include <algorithm>
#include <string>

#include "pc/fixed_point.h"
#include "pc/machine.h"

namespace pc {
namespace {

int Rows() { return M().Rows(); }

// Console output reaches the adapter's memory and, under a multitasker, the program's shadow
// copy too, so the two never disagree about what the console wrote.
void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  Machine& m = M();
  // Bit 0 stands for row 1, so a write to row 3 sets 0x4.
  if (m.consoleMessage.open) m.consoleMessage.rows |= uint64_t{1} << (row - 1);
  // Two bytes a cell, character first: row 2, column 5 lies at (80 + 4) * 2 = 168.
  const uint32_t offset = static_cast<uint32_t>(((row - 1) * 80 + (col - 1)) * 2);
  m.Poke(m.VideoBase() + offset, ch);
  m.Poke(m.VideoBase() + offset + 1, attr);
  if (m.ShadowHandedOut()) {
    m.Poke(m.ShadowBase() + offset, ch);
    m.Poke(m.ShadowBase() + offset + 1, attr);
  }
}

void ScrollUp() {
  Machine& m = M();
  auto scroll = [&m](uint32_t base) {
    uint8_t* screen = m.Bytes(base);
    std::copy(screen + 160, screen + Rows() * 160, screen);
  };
  scroll(m.VideoBase());
  if (m.ShadowHandedOut()) scroll(m.ShadowBase());
  // The message moves up with the screen (its top row may go); the new blank row is no part of it.
  Machine::ConsoleMessage& message = m.consoleMessage;
  const bool open = message.open;
  // A message on rows 3 and 4 (0xC) becomes 0x6, rows 2 and 3. It is closed for the moment because
  // PutCell would otherwise mark the bottom row while blanking it.
  message.rows >>= 1;
  message.open = false;
  for (int col = 1; col <= 80; ++col) PutCell(Rows(), col, ' ', ConsoleAttr());
  message.open = open;
}

void SetCursor(int col, int row) {
  M().Poke(bda::kCursorCol, static_cast<uint8_t>(col - 1));
  M().Poke(bda::kCursorRow, static_cast<uint8_t>(row - 1));
}

void NewLine() {
  int row = WhereY();
  if (row >= Rows()) {
    ScrollUp();
  } else {
    ++row;
  }
  SetCursor(1, row);
}

void Bell() {
  Sound(800);
  Delay(100);
  NoSound();
}

}  // namespace

uint8_t& ConsoleAttr() { return M().consoleAttr; }

void ClrScr() {
  for (int row = 1; row <= Rows(); ++row) {
    for (int col = 1; col <= 80; ++col) PutCell(row, col, ' ', ConsoleAttr());
  }
  SetCursor(1, 1);
}

void ClrEol() {
  const int row = WhereY();
  for (int col = WhereX(); col <= 80; ++col) PutCell(row, col, ' ', ConsoleAttr());
}

void GotoXY(int col, int row) {
  if (col < 1 || col > 80 || row < 1 || row > Rows()) return;
  SetCursor(col, row);
}

int WhereX() { return M().Peek(bda::kCursorCol) + 1; }
int WhereY() { return M().Peek(bda::kCursorRow) + 1; }

void TextColor(uint8_t fg) {
  uint8_t f = fg;
  // 20 becomes 0x84: colour 4 with the blink bit. The mask below drops the old blink bit, so a
  // colour up to 15 turns blinking off.
  if (f > 15) f = static_cast<uint8_t>((f & 0x0F) | 0x80);
  ConsoleAttr() = static_cast<uint8_t>((ConsoleAttr() & 0x70) | f);
}

void TextBackground(uint8_t bg) {
  ConsoleAttr() = static_cast<uint8_t>((ConsoleAttr() & 0x8F) | ((bg & 7) << 4));
}

void WriteChar(uint8_t ch) {
  switch (ch) {
    case 7:
      Bell();
      return;
    case 8:
      if (WhereX() > 1) SetCursor(WhereX() - 1, WhereY());
      return;
    case 10:
      if (WhereY() >= Rows()) {
        ScrollUp();
      } else {
        SetCursor(WhereX(), WhereY() + 1);
      }
      return;
    case 13:
      SetCursor(1, WhereY());
      return;
    default:
      break;
  }
  const int col = WhereX();
  const int row = WhereY();
  PutCell(row, col, ch, ConsoleAttr());
  // The wrap comes as soon as column 80 is filled, so a character written in the bottom right cell
  // scrolls the screen at once.
  if (col < 80) {
    SetCursor(col + 1, row);
  } else {
    NewLine();
  }
}

void Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteInt(long value, int width) {
  std::string digits = std::to_string(value);
  // The width is a minimum: -42 in width 5 gets two blanks in front, and a longer number is
  // written in full.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  Write(digits);
}

void WriteReal(double value, int width, int decimals) {
  std::string text = FixedPoint(value, decimals);
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  Write(text);
}

void WriteLn() { NewLine(); }

uint8_t ReadKey() { return M().ReadKey(); }
bool KeyPressed() { return M().KeyPressed(); }
void Sound(uint16_t hz) { M().ToneOn(hz); }
void NoSound() { M().ToneOff(); }
void Delay(int ms) { M().Delay(ms); }
void SetCheckBreak(bool on) { M().checkBreak = on; }

void BeginMessage() { M().consoleMessage = {true, 0}; }

void EndMessage() {
  // Without an open message nothing is marked, so a stray EndMessage has no effect on the rows in
  // view.
  if (M().consoleMessage.open) M().MarkMessageRows(M().consoleMessage.rows);
  M().consoleMessage = {};
}
void Halt(int code) { M().Halt(code); }

}  // namespace pc
