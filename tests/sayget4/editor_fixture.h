// A booted machine with one field defined by SayGet and an editor over it, as EditField has it
// after entry: the working copy filled, the text loaded, the cursor on the first column. The
// bell is made audible (one tone a ring) so that refusals can be counted.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/booted.h"
#include "console/console_layer.h"
#include "sayget4/editor_state.h"
#include "sayget4/formatting.h"
#include "sayget4/sayget4.h"

class EditorFixture : public Booted {
 protected:
  static constexpr uint16_t kBellHz = 880;
  static constexpr uint8_t kMarkAttr = 0x01;  // cells that no operation painted

  void SetUp() override {
    Booted::SetUp();
    console::SetBell(kBellHz, 1, 10);
    sayget4::Unit().ExtraPictureChars.reset();
  }
  void TearDown() override {
    sayget4::Unit().ExtraPictureChars.reset();
    sayget4::Unit().CustomPictureSet.reset();
  }

  // Defines the field at (col, row) with SayGet and makes the editor over it.
  sayget4::EditorState& Define(sayget4::FieldVariable variable, uint8_t type, uint8_t width,
                               uint8_t decimals = 0, uint8_t col = 10, uint8_t row = 5) {
    sayget4::SayGet(col, row, "", variable, type, width, decimals);
    field = &Deref(sayget4::FieldAt(sayget4::Unit().GetCount[sayget4::Unit().GetLevel]));
    Rebind();
    return editor;
  }

  // The working copy and a fresh editor from the record (after a test changed the record).
  void Rebind() {
    sayget4::FillWorkingCopy(read, *field);
    editor = sayget4::EditorState{};
    editor.read = &read;
    editor.field = field;
    editor.EntryIndex = field->FieldIndex;
    editor.EditColor = EditColor();
    editor.EditText = sayget4::FieldText(*field);
    editor.LoadedText = editor.EditText;
    editor.Cursor = field->ValueCol;
  }

  // The text and the cursor's position in it (from 1).
  void SetText(const std::string& text, int pos) {
    editor.EditText = text;
    editor.Cursor = field->ValueCol + pos - 1;
  }
  int CursorPos() const { return editor.Pos(); }

  uint8_t EditColor() const {
    return console::Unit().ActiveGetColor != 0 ? console::Unit().ActiveGetColor : field->FieldColor;
  }

  // Fills the field's cells with '~' in an attribute no operation uses.
  void Mark() {
    console::WriteString(std::string(field->Width, '~'), field->Row, field->ValueCol, kMarkAttr);
  }
  // The field's cells as the screen shows them: what was painted in the edit colour, '~' for a
  // cell left as Mark made it, '?' for anything else. Cells past column 80 are on the next row.
  std::string Cells() const {
    std::string cells;
    for (int p = 1; p <= field->Width; ++p) {
      const int at = (field->Row - 1) * 80 + field->ValueCol + p - 2;
      const uint8_t ch = rig->CharAt(at / 80 + 1, at % 80 + 1);
      const uint8_t attr = rig->AttrAt(at / 80 + 1, at % 80 + 1);
      cells += attr == kMarkAttr ? '~' : attr == EditColor() ? static_cast<char>(ch) : '?';
    }
    return cells;
  }

  int Bells() const {
    int n = 0;
    for (const pc::headless::ToneEvent& tone : rig->host.tones) n += tone.hz == kBellHz ? 1 : 0;
    return n;
  }

  sayget4::ReadState read;
  sayget4::EditorState editor;
  sayget4::GetField* field = nullptr;

 private:
  // The table hands out its fields by reference or by pointer.
  static sayget4::GetField& Deref(sayget4::GetField& f) { return f; }
  static sayget4::GetField& Deref(sayget4::GetField* f) { return *f; }
};
