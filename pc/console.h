// The language run time's console services on the current machine: a cursor inside the console
// window (the whole screen here), output in the text attribute with wrap and scroll, the
// keyboard, tone and delay, and ending the process through the exit chain.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

uint8_t& ConsoleAttr();  // the text attribute of console output

void ClrScr();                     // blanks in ConsoleAttr, cursor to (1, 1)
void ClrEol();                     // from the cursor to column 80; cursor stays
void GotoXY(int col, int row);     // counted from 1; a position off the window is ignored
int WhereX();
int WhereY();
void TextColor(uint8_t fg);        // above 15: blinking (fg AND 15)
void TextBackground(uint8_t bg);   // 0-7
void Write(std::string_view text); // code page 437 bytes; 7 rings the bell and prints nothing
void WriteChar(uint8_t ch);
void WriteInt(long value, int width = 0);
void WriteReal(double value, int width, int decimals);
void WriteLn();
uint8_t ReadKey();
bool KeyPressed();
void Sound(uint16_t hz);
void NoSound();
void Delay(int ms);
void SetCheckBreak(bool on);
[[noreturn]] void Halt(int code);

// Console output between the two is a message the user must read: the rows it reaches (where
// they are once it ends, after any scrolling) stay in view on a host that cannot show every row,
// until something paints over them.
void BeginMessage();
void EndMessage();

}  // namespace pc
