// The READ: paints every field of the current level in its get style, hands each visited field
// to the field editor, walks over skipped fields and, at the end, shows the fields in their say
// colour again, discards them and gives back the console colour and the cursor.
#include <cstdint>

#include "console/console_layer.h"
#include "pc/console.h"
#include "pc/mouse.h"
#include "sayget4/edit_loop.h"
#include "sayget4/editor_state.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"
#include "sayget4/hooks.h"
#include "sayget4/sayget4.h"

namespace sayget4 {

namespace {

// Console output in an attribute's colours; the blink bit is not carried over.
void ConsoleColor(uint8_t attr) {
  pc::TextColor(static_cast<uint8_t>(attr & 0x0F));
  pc::TextBackground(static_cast<uint8_t>((attr >> 4) & 0x07));
}

// The fields back in their say colour, characters untouched, delimiters blanked.
void Unhighlight() {
  const uint8_t count = CurrentCount();
  for (uint8_t i = 1; i <= count; ++i) {
    const GetField& field = FieldAt(i);
    const uint16_t row = console::WindowRow(field.Row);
    if (!field.LeftDelimiter.empty()) {
      console::WriteString(" ", row, console::WindowCol(static_cast<uint16_t>(field.ValueCol - 1)),
                           field.SayColor);
    }
    if (!field.RightDelimiter.empty()) {
      console::WriteString(" ", row, console::WindowCol(static_cast<uint16_t>(field.LastCol + 1)),
                           field.SayColor);
    }
    // A text field of width 0 ends before it begins: no cells.
    const int32_t cells = static_cast<int32_t>(field.LastCol) - field.ValueCol + 1;
    if (cells > 0) {
      console::WriteAttr(static_cast<uint16_t>(cells), row, console::WindowCol(field.ValueCol),
                         field.SayColor);
    }
  }
  console::RefreshScreen();
}

}  // namespace

void ReadGets() {
  FormsState& u = Unit();
  u.SGLastKey = 0;
  u.SGTerminate = false;
  u.SGLeaveField = false;
  u.SGExitCode = 0;
  if (CurrentCount() == 0) return;

  u.ExtraPictureChars.reset();
  if (u.CustomPictureSet.any()) u.ExtraPictureChars.set(static_cast<uint8_t>(u.CustomPictureChar));

  for (uint8_t i = 1; i <= CurrentCount(); ++i) PaintGet(i, PaintStyle::Get);
  // A click made before the READ began is not for its fields.
  if (u.SGMouse) pc::mouse::Presses(pc::mouse::kLeft);

  ReadState read;
  read.CurrentIndex = 1;
  read.PreviousIndex = 0;

  // One form-wide value: a READ run by a hook replaces it, and the READ it ran in then ends on
  // the shape that showed when the inner one began.
  console::SaveStartupCursor(u.ReadCursorShape);
  console::ShowCursor();

  do {
    const GetField& field = FieldAt(static_cast<uint8_t>(read.CurrentIndex));
    FillWorkingCopy(read, field);
    ConsoleColor(field.SayColor);
    if (!field.SkipField) {
      read.PreviousIndex = read.CurrentIndex;
      EditField(read);
    } else {
      const bool forwards = read.PreviousIndex < read.CurrentIndex;
      read.PreviousIndex = read.CurrentIndex;
      read.CurrentIndex = static_cast<int16_t>(read.CurrentIndex + (forwards ? 1 : -1));
      if (read.CurrentIndex < 1 || read.CurrentIndex > CurrentCount()) read.CurrentIndex = -1;
    }
  } while (read.CurrentIndex != -1);

  if (u.ReadUnhighlight) Unhighlight();
  ClearGets();
  ConsoleColor(console::Unit().NormalColor);
  console::SetCursorShape(u.ReadCursorShape);
}

}  // namespace sayget4
