// Between the bound variable and the text being edited.
#pragma once

#include "sayget4/editor_state.h"

namespace sayget4 {

// EditText (and LoadedText) from the variable, then painted in the edit colour.
void LoadField(EditorState& editor);
// EditText back into the variable.
void StoreField(EditorState& editor);

}  // namespace sayget4
