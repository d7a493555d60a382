// The state of one READ (shared by ReadGets and EditField) and of one field being edited (shared
// by the key loop and the editing operations, checks and conversions that it calls). The
// operations are plain functions over an EditorState, so each can be tried without a key loop.
#pragma once

#include <cstdint>
#include <string>

#include "sayget4/get_table.h"

namespace sayget4 {

struct ReadState {
  int16_t CurrentIndex = 1;   // field to edit next, 1..GetCount; -1 ends the READ
  int16_t PreviousIndex = 0;  // the field visited before: the direction over skipped fields

  // The working copy of the field at CurrentIndex, filled before each visit.
  uint16_t ValueCol = 0;
  uint16_t LastCol = 0;
  uint8_t Row = 0;
  uint8_t FieldType = 0;
  FieldVariable Variable;
  std::string Picture;  // empty when the field has none
  uint8_t PictureFunction = kNoPictureFunction;
  uint8_t SayColor = 0;
  uint8_t FieldColor = 0;

  std::string Message;  // lent to the editor for messages; at most 255 characters

  // A click on another field chose it, and the column clicked in it (absolute, as the cursor
  // counts): the editor starts there instead of at the field's first column. 0: none.
  int16_t ClickedField = 0;
  int32_t ClickedCol = 0;
};

// Fills the working copy from a field.
inline void FillWorkingCopy(ReadState& read, const GetField& field) {
  read.ValueCol = field.ValueCol;
  read.LastCol = field.LastCol;
  read.Row = field.Row;
  read.FieldType = field.FieldType;
  read.Variable = field.Variable;
  read.Picture = field.Picture.value_or(std::string());
  read.PictureFunction = field.PictureFunction;
  read.SayColor = field.SayColor;
  read.FieldColor = field.FieldColor;
}

// One call of EditField.
struct EditorState {
  ReadState* read = nullptr;  // the running READ's state and working copy
  GetField* field = nullptr;  // the record at the entry index

  std::string EditText;       // the value as shown; position p at column ValueCol + p - 1
  std::string LoadedText;     // EditText as the last load made it (numbers pass through)
  // Absolute column of the cursor, ValueCol - 1 .. LastCol + 1; held signed so that a ValueCol
  // of 0 cannot wrap to 65535.
  int32_t Cursor = 0;
  uint8_t EntryIndex = 0;
  uint8_t EditColor = 0;      // ActiveGetColor if non-zero, else FieldColor
  bool FirstKey = false;
  bool Edited = false;        // a typed character was accepted
  bool Leaving = false;
  bool Valid = true;
  bool FieldFull = false;     // SGConfirm: the last position typed, the cursor held on it
  bool EndOfRead = false;     // Ctrl-W, PgUp, PgDn
  bool Extended = false;      // the key came as 0 and a scan code
  uint8_t PreviousKey = 0;
  // A left click on another field: leaving this one goes there, to that column. 0: none.
  int16_t ClickTarget = 0;
  int32_t ClickCol = 0;

  // Shorthands for the working copy and the record.
  uint16_t ValueCol() const { return read->ValueCol; }
  uint16_t LastCol() const { return read->LastCol; }
  uint8_t Width() const { return field->Width; }
  uint8_t Decimals() const { return field->Decimals; }
  uint8_t FieldType() const { return read->FieldType; }
  const FieldTypeTraits& Type() const { return TypeTraits(read->FieldType); }
  const std::string& Picture() const { return read->Picture; }
  // The cursor's position in EditText, from 1.
  int32_t Pos() const { return Cursor - static_cast<int32_t>(read->ValueCol) + 1; }
};

}  // namespace sayget4
