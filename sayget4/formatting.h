// A field's value as text and text as a number: the text primitives, the number conversions,
// the display text of every field type, the picture language and the date and time layouts.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "sayget4/get_table.h"

namespace sayget4 {

// --- text primitives ---
std::string RepeatChar(char ch, int16_t n);  // empty when n < 1, 255 copies when n > 255
std::string Blanks(int16_t n);
std::string TrimLeading(std::string_view t);
std::string TrimTrailing(std::string_view t);

// --- number to text ---
std::string LongToText(int32_t value, uint8_t width);
std::string RealToText(double value, uint8_t width, uint8_t decimals);

// --- text to number ---
int16_t TextToInteger(std::string_view t);
double TextToReal(std::string_view t);
int32_t TextToLongInt(std::string_view t);

// --- field display ---
// text with each position whose picture character is a literal showing that literal (as far as
// both reach).
std::string WithLiterals(std::string text, std::string_view picture);
// The value of the field's variable in its shown form, Width characters.
std::string FieldText(const GetField& field);

// --- clock ---
// Whole seconds since midnight from the BIOS tick count.
int32_t ClockSeconds();
// The first tick count at which ClockSeconds gives second.
uint32_t FirstTickOfSecond(int32_t second);

// --- pictures ---
// A template position (PictureChars or ExtraPictureChars); every other character is a literal.
bool IsTemplateChar(uint8_t pictureChar);
// Whether the picture position accepts ch, and what a typed ch becomes there.
bool PictureAccepts(uint8_t pictureChar, uint8_t ch);
uint8_t PictureTransform(uint8_t pictureChar, uint8_t ch);
// Whether the field type itself lets ch be typed.
bool TypeAccepts(uint8_t fieldType, uint8_t ch);

// --- date and time layouts ---
struct DateLayout {
  // 1-based first positions of the parts in the text and the year's digit count.
  uint8_t monthPos, dayPos, yearPos, yearDigits;
};
DateLayout DateLayoutOf(uint8_t dateStyle, bool century);
std::string DatePicture(uint8_t dateStyle, bool century);
std::string TimePicture(uint8_t width);  // "99:99" for 5, "99:99:99" otherwise

}  // namespace sayget4
