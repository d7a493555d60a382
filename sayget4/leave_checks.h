// The checks made when a field is left, and the range message.
#pragma once

#include <cstdint>
#include <string>

#include "sayget4/editor_state.h"

namespace sayget4 {

bool FilledTest(EditorState& editor);  // may run TimeTest, which fills blanks with zeros
// True when blank or a valid date in the DateStyle layout; the bell when false.
bool DateTest(const std::string& text);
// Turns every blank of text into '0', then checks it.
bool TimeTest(std::string& text, uint8_t decimals);
// TimeTest on the field's EditText with its Decimals; repaints the field when blanks became zeros.
bool TimeTest(EditorState& editor);
// The test of the field's type when it is left without MustFill (a date's or a time's); true
// for a type that has none. A time's blanks become zeros in EditText, unpainted.
bool LeavingTest(EditorState& editor);
double DateToNumber(const std::string& text, uint8_t width);
bool RangeTest(const EditorState& editor);
// Shows the field's range on the message row until a key, then restores the row; nothing while
// SGRangeMessage is off (the caller sounds the bell either way).
void RangeMessage(const GetField& field);

}  // namespace sayget4
