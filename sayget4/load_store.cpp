// Between the bound variable and the text being edited: the variable becomes EditText on entry,
// after an enter hook and for undo; EditText goes back into the variable when the field is left.
#include "sayget4/load_store.h"

#include <cstddef>
#include <string>

#include "console/console_layer.h"
#include "sayget4/edit_ops.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

void LoadField(EditorState& editor) {
  std::string text = FieldText(*editor.field);
  text.resize(editor.Width(), ' ');
  // A real's separator stands in its place even over asterisks.
  if (editor.Type().decimals && editor.Decimals() > 0 && editor.Decimals() < editor.Width()) {
    text[static_cast<std::size_t>(editor.Width() - editor.Decimals() - 1)] = Unit().DecimalChar;
  }
  editor.EditText = text;
  editor.LoadedText = text;
  PaintEditText(editor);
  console::RefreshScreen();
}

void StoreField(EditorState& editor) {
  const FieldTypeTraits& type = editor.Type();
  // A number still shown as loaded passes through: asterisks for a value too wide for its
  // field, or the blanks of 'Z', would otherwise store 0, and a real would lose its digits
  // beyond the shown decimals.
  if (type.numeric && editor.EditText == editor.LoadedText) return;
  type.store(editor.read->Variable, editor.EditText, editor.Width(), editor.Decimals());
}

}  // namespace sayget4
