#include "sayget4/hooks.h"

#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"
#include "sayget4/sayget4.h"

namespace sayget4 {

namespace {

// Where SGEditBuffer points once the edit it pointed into has ended.
std::string keptEditText;

}  // namespace

bool OpenHookLevel() {
  const uint8_t before = GetLevel;
  OpenGetLevel();  // raises 220 or 217 itself when it cannot
  return GetLevel != before;
}

void FitEditText(EditorState& editor) {
  // A hook may hand back a text of any length; the editor and the screen rely on Width.
  editor.EditText.resize(editor.Width(), ' ');
}

bool RunHook(EditorState& editor, pc::Procedure hook, HookKind kind) {
  SGFieldNumber = editor.field->FieldIndex;
  SGEditBuffer = &editor.EditText;
  SGLeaveField = false;
  SGRepaint = false;
  if (kind == HookKind::Valid) {
    SGValid = true;
  } else {
    SGTerminate = false;
  }

  const bool opened = OpenHookLevel();
  if (opened) {
    const int8_t exitCode = SGExitCode;
    hook();
    ClearGets();  // the hook's own GETs, on the level opened for it
    SGExitCode = exitCode;
  }
  CloseGetLevel();
  FitEditText(editor);
  return opened;
}

void KeepEditBuffer(const EditorState& editor) {
  if (SGEditBuffer != &editor.EditText) return;
  keptEditText = editor.EditText;
  SGEditBuffer = &keptEditText;
}

}  // namespace sayget4
