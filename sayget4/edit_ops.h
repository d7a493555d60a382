// The editing operations on the text of the field being edited. Each paints what it changed
// straight into screen memory in the edit colour and then refreshes the display once.
#pragma once

#include <cstdint>

#include "sayget4/editor_state.h"

namespace sayget4 {

// Types ch at the cursor; false (and the bell) when the field or its picture refuses it.
bool TypeChar(EditorState& editor, uint8_t ch);
void DeleteChar(EditorState& editor);
void DeleteWord(EditorState& editor);
void ClearToEnd(EditorState& editor);
// Puts the picture literals back and paints the whole text.
void RepaintText(EditorState& editor);
void WordRight(EditorState& editor);
void WordLeft(EditorState& editor);
// True when the field has a picture and the character at the absolute column is a literal;
// false outside ValueCol..LastCol.
bool IsLiteralAt(const EditorState& editor, int32_t column);
void AlignDecimal(EditorState& editor);
// enterColumn: the cursor when Enter was pressed; previousKey: the key handled before it.
void ReformatNumber(EditorState& editor, int32_t enterColumn, uint8_t previousKey);

// The whole text from (Row, ValueCol) as one run, wrapping past column 80.
void PaintEditText(const EditorState& editor);

}  // namespace sayget4
