// Between the bound variable and the text being edited: the variable becomes EditText on entry,
// after an enter hook and for undo; EditText goes back into the variable when the field is left.
#include "sayget4/load_store.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <variant>

#include "console/console_layer.h"
#include "sayget4/edit_ops.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

namespace {

constexpr std::size_t kMaxText = 255;

bool IsNumericType(uint8_t type) {
  return type == kByte || type == kReal || type == kWord || type == kInteger ||
         type == kShortInt || type == kLongInt;
}

// The variable of the alternative T, or nullptr when the field binds another kind.
template <class T>
T* Bound(const FieldVariable& variable) {
  T* const* pointer = std::get_if<T*>(&variable);
  return pointer == nullptr ? nullptr : *pointer;
}

template <class T>
void Put(const FieldVariable& variable, T value) {
  if (T* target = Bound<T>(variable)) *target = value;
}

template <class T>
T Clamped(long value, long low, long high) {
  return static_cast<T>(std::clamp(value, low, high));
}

}  // namespace

void LoadField(EditorState& editor) {
  std::string text = FieldText(*editor.field);
  text.resize(editor.Width(), ' ');
  // A real's separator stands in its place even over asterisks.
  if (editor.FieldType() == kReal && editor.Decimals() > 0 && editor.Decimals() < editor.Width()) {
    text[static_cast<std::size_t>(editor.Width() - editor.Decimals() - 1)] = Unit().DecimalChar;
  }
  editor.EditText = text;
  editor.LoadedText = text;
  PaintEditText(editor);
  console::RefreshScreen();
}

void StoreField(EditorState& editor) {
  const std::string& text = editor.EditText;
  const FieldVariable& variable = editor.read->Variable;
  const uint8_t type = editor.FieldType();
  // A number still shown as loaded passes through: asterisks for a value too wide for its
  // field, or the blanks of 'Z', would otherwise store 0, and a real would lose its digits
  // beyond the shown decimals.
  if (IsNumericType(type) && text == editor.LoadedText) return;

  switch (type) {
    case kLogical: {
      if (text.empty()) return;
      const uint8_t first = console::UpCaseChar(static_cast<uint8_t>(text.front()));
      if (Unit().FalseLetters.test(first)) {
        Put<uint8_t>(variable, 0);
      } else if (Unit().TrueLetters.test(first)) {
        Put<uint8_t>(variable, 1);
      }  // any other character leaves the variable as it was
      return;
    }
    case kByte:
      Put(variable, Clamped<uint8_t>(TextToInteger(text), 0, 255));
      return;
    case kShortInt:
      Put(variable, Clamped<int8_t>(TextToLongInt(text), -128, 127));
      return;
    case kCharacter:
      if (!text.empty()) Put(variable, static_cast<uint8_t>(text.front()));
      return;
    case kInteger:
      Put(variable, TextToInteger(text));
      return;
    case kWord:
      // Clamped like every other integer: the paths that store without a range check must not
      // wrap 99999 round to 34463.
      Put(variable, Clamped<uint16_t>(TextToLongInt(text), 0, 65535));
      return;
    case kLongInt:
      Put(variable, TextToLongInt(text));
      return;
    case kReal:
      Put(variable, TextToReal(text));
      return;
    case kText:
    case kDate:
    case kTime: {
      std::string value = text;
      value.resize(std::min<std::size_t>(editor.Width(), kMaxText), ' ');
      if (type == kText && editor.Decimals() != 0) value = TrimLeading(TrimTrailing(value));
      if (std::string* target = Bound<std::string>(variable)) *target = value;
      return;
    }
    default:
      return;  // a memo's reference is written by the memo editor
  }
}

}  // namespace sayget4
