// Painting one field, or all of them, from the bound variables. The console cursor stays where
// it is: fields are written straight into screen memory.
#include <cstdint>

#include "console/console_layer.h"
#include "sayget4/sayget4.h"

namespace sayget4 {

void PaintGet(uint16_t index, PaintStyle style) {
  // The callers never pass an index outside the table; should one, nothing is painted.
  if (!HasField(index)) return;
  const GetField& field = FieldAt(static_cast<uint8_t>(index));
  const std::string text = FieldText(field);
  const uint16_t row = console::WindowRow(field.Row);
  if (style == PaintStyle::Say) {
    if (!field.Prompt.empty()) {
      console::WriteString(field.Prompt, row, console::WindowCol(field.PromptCol), field.SayColor);
    }
    console::WriteString(text, row, console::WindowCol(field.ValueCol), field.SayColor);
  } else {
    if (!field.LeftDelimiter.empty()) {
      console::WriteString(field.LeftDelimiter, row,
                           console::WindowCol(static_cast<uint16_t>(field.ValueCol - 1)),
                           field.SayColor);
    }
    if (!field.RightDelimiter.empty()) {
      console::WriteString(field.RightDelimiter, row,
                           console::WindowCol(static_cast<uint16_t>(field.LastCol + 1)),
                           field.SayColor);
    }
    console::WriteString(text, row, console::WindowCol(field.ValueCol), field.FieldColor);
  }
  console::RefreshScreen();
}

void RepaintGets() {
  const uint8_t count = CurrentCount();
  for (uint16_t i = 1; i <= count; ++i) PaintGet(i, PaintStyle::Get);
}

}  // namespace sayget4
