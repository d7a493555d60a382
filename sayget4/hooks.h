// How the field editor runs a hook procedure (EnterProc, a key procedure of SGKeyProcs, a
// ValidProc): on a GET level of its own, with SGExitCode kept and the edit text repaired.
#pragma once

#include <string>

#include "pc/machine.h"
#include "sayget4/editor_state.h"

namespace sayget4 {

enum class HookKind : uint8_t { Enter, Key, Valid };

// Runs hook for the field being edited. False when no level could be opened for it: the hook
// has not run and the caller goes on as if the field had no hook this time, so the READ's own
// fields are never discarded.
bool RunHook(EditorState& editor, pc::Procedure hook, HookKind kind);

// Pads EditText with blanks or cuts it to the field's Width.
void FitEditText(EditorState& editor);

// The form level a hook may open: true when OpenGetLevel gave a new level. Always paired with
// CloseGetLevel, whatever the answer.
bool OpenHookLevel();

// SGEditBuffer must not point at the text of an edit that has ended: the text is kept in the
// unit's state, where an application reads it after an exit key ended the READ.
void KeepEditBuffer(const EditorState& editor);

}  // namespace sayget4
