#include "sayget4/hooks.h"

#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"
#include "sayget4/sayget4.h"

namespace sayget4 {

bool OpenHookLevel() {
  const uint8_t before = Unit().GetLevel;
  OpenGetLevel();  // raises 220 or 217 itself when it cannot
  return Unit().GetLevel != before;
}

void FitEditText(EditorState& editor) {
  // A hook may hand back a text of any length; the editor and the screen rely on Width.
  editor.EditText.resize(editor.Width(), ' ');
}

bool RunHook(EditorState& editor, pc::Procedure hook, HookKind kind) {
  FormsState& u = Unit();
  u.SGFieldNumber = editor.field->FieldIndex;
  u.SGEditBuffer = &editor.EditText;
  u.SGLeaveField = false;
  u.SGRepaint = false;
  if (kind == HookKind::Valid) {
    u.SGValid = true;
  } else {
    u.SGTerminate = false;
  }

  const bool opened = OpenHookLevel();
  if (opened) {
    const int8_t exitCode = u.SGExitCode;
    hook();
    ClearGets();  // the hook's own GETs, on the level opened for it
    u.SGExitCode = exitCode;
  }
  CloseGetLevel();
  FitEditText(editor);
  return opened;
}

void KeepEditBuffer(const EditorState& editor) {
  FormsState& u = Unit();
  if (u.SGEditBuffer != &editor.EditText) return;
  u.keptEditText = editor.EditText;
  u.SGEditBuffer = &u.keptEditText;
}

}  // namespace sayget4
