// The field editor: loads the field's variable into its text, runs the key loop over the
// translation and action tables, checks the text when the field is left, stores it back and
// answers ReadGets with the next field to visit.
#include "sayget4/edit_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/side_channel.h"
#include "sayget4/edit_keys.h"
#include "sayget4/edit_ops.h"
#include "sayget4/editor_state.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"
#include "sayget4/hooks.h"
#include "sayget4/leave_checks.h"
#include "sayget4/load_store.h"
#include "sayget4/sayget4.h"

namespace sayget4 {

namespace edit_keys {

namespace {

namespace scan = pc::keys::scan;

struct Translation {
  uint8_t scan;
  uint8_t code;
};

constexpr std::array<Translation, 15> kTranslations = {{
    {scan::kShiftTab, kUp},    {scan::kUp, kUp},          {scan::kRight, kRight},
    {scan::kDown, kDown},      {scan::kLeft, kLeft},      {scan::kIns, kInsert},
    {scan::kDel, kDelete},     {scan::kHome, kHome},      {scan::kEnd, kEnd},
    {scan::kPgUp, kPgUp},      {scan::kPgDn, kPgDn},      {scan::kCtrlEnd, kEndRead},
    {scan::kCtrlLeft, kNothingZ}, {scan::kCtrlRight, kNothingB}, {scan::kCtrlHome, kMemo},
}};

}  // namespace

uint8_t TranslateExtended(uint8_t scanCode, bool& functionKey) {
  functionKey = false;
  for (const Translation& t : kTranslations) {
    if (t.scan == scanCode) return t.code;
  }
  if (scanCode >= kFirstKeyProcScan && scanCode <= kLastKeyProcScan) {
    functionKey = true;
    return scanCode;
  }
  return kIgnored;
}

}  // namespace edit_keys

namespace {

namespace ek = edit_keys;

// Where the loop goes after a part of its work.
enum class Flow : uint8_t {
  Continue,  // on with this key
  NextKey,   // back to the top of the loop
  Store,     // straight to storing and choosing the next field
};

// One call of EditField: the editor state and the key being handled.
struct Loop {
  EditorState& ed;
  ReadState& read;
  GetField& field;
  FormsState& forms = Unit();
  uint8_t code = 0;           // the translated key
  bool functionKey = false;   // an extended key 0x3B..0x71: code is its scan code
  int16_t clickField = 0;     // the field under the last left click, and its column there
  int32_t clickCol = 0;
};

int16_t Count() { return CurrentCount(); }

uint8_t EditColorNow(const ReadState& read) {
  return console::Unit().ActiveGetColor != 0 ? console::Unit().ActiveGetColor : read.FieldColor;
}

int32_t ValueCol(const EditorState& ed) { return ed.ValueCol(); }
int32_t LastCol(const EditorState& ed) { return ed.LastCol(); }

// The cursor on a column of the text (a field of width 0 has none).
bool InField(const EditorState& ed) { return ed.Cursor >= ValueCol(ed) && ed.Cursor <= LastCol(ed); }

// The console cursor at the editor's cursor; a field that runs past column 80 continues on the
// rows below.
void PlaceCursor(const EditorState& ed) {
  const int32_t x = ed.Cursor;
  if (x > 400) return;
  if (x <= 80) {
    pc::GotoXY(x, ed.read->Row);
    return;
  }
  const int32_t k = (x - 1) / 80;
  pc::GotoXY(x - 80 * k, ed.read->Row + k);
}

// End, and the 'E' start: just after the last non-blank character, never before the field.
void CursorAfterText(EditorState& ed) {
  ed.Cursor = LastCol(ed);
  while (ed.Cursor > ValueCol(ed) && ed.EditText[static_cast<std::size_t>(ed.Pos() - 2)] == ' ') --ed.Cursor;
  while (ed.Cursor > ValueCol(ed) && IsLiteralAt(ed, ed.Cursor)) --ed.Cursor;
}

// The READ ends after this field is stored.
Flow EndRead(Loop& l, int8_t exitCode) {
  l.read.CurrentIndex = static_cast<int16_t>(Count() + 1);
  l.forms.SGExitCode = exitCode;
  return Flow::Store;
}

Flow ExitKey(Loop& l) {
  l.forms.SGTerminate = true;
  l.forms.SGEditBuffer = &l.ed.EditText;
  return EndRead(l, -1);
}

// --- entry ---

// The field the user is in, for the side channel: its prompt, or the words painted left of it
// on its row (up to a wide gap or a line of a box), and its value as shown.
void AnnounceField(const Loop& l) {
  if (!pc::SideChannelOpen()) return;
  const EditorState& ed = l.ed;
  std::string label = l.field.Prompt;
  const uint16_t row = console::WindowRow(l.read.Row);
  const int valueCol = std::min<int>(console::WindowCol(ed.ValueCol()), 81);
  if (label.find_first_not_of(' ') == std::string::npos && valueCol > 1) {
    std::array<uint8_t, 160> cells{};
    console::CopyFromScreen(console::CellAddress(row, 1), cells.data(), static_cast<uint16_t>(valueCol - 1));
    int end = valueCol - 1;  // the label's cells are 1..end, read leftwards
    while (end >= 1 && cells[static_cast<std::size_t>(end - 1) * 2] == ' ') --end;
    int start = end;
    while (start > 1) {
      const uint8_t ch = cells[static_cast<std::size_t>(start - 2) * 2];
      const bool gap = ch == ' ' && (start < 3 || cells[static_cast<std::size_t>(start - 3) * 2] == ' ');
      if (gap || (ch >= 0xB0 && ch <= 0xDF)) break;
      --start;
    }
    label.clear();
    for (int c = start; c <= end; ++c) label += static_cast<char>(cells[static_cast<std::size_t>(c - 1) * 2]);
  }
  pc::AnnounceFieldFocus(label, l.field.FieldIndex, Count(), ed.EditText, row, valueCol);
}

Flow Enter(Loop& l) {
  EditorState& ed = l.ed;
  // Reached by a click: the column clicked, taken once.
  const int32_t clickedCol = l.read.ClickedField == l.read.CurrentIndex ? l.read.ClickedCol : 0;
  l.read.ClickedField = 0;
  ed.EndOfRead = false;
  l.forms.SGChanged = false;
  l.forms.SGNextField = 0;
  ed.EntryIndex = static_cast<uint8_t>(l.read.CurrentIndex);
  ed.EditColor = EditColorNow(l.read);
  LoadField(ed);
  ed.Cursor = ValueCol(ed);
  pc::GotoXY(ValueCol(ed), l.read.Row);
  ed.Leaving = false;
  l.forms.SGLeaveField = false;
  l.forms.SGFieldNumber = l.field.FieldIndex;

  if (l.field.EnterProc != nullptr && RunHook(ed, l.field.EnterProc, HookKind::Enter)) {
    if (l.forms.SGTerminate) {
      l.forms.SGNextField = 0;
      return EndRead(l, -1);
    }
    if (l.forms.SGLeaveField) {
      // Passed over in the direction it was reached from.
      ed.Cursor = LastCol(ed) + 1;
      if (l.forms.SGNextField == 0) {
        const int next = l.read.CurrentIndex + (l.forms.SGLastKey == ek::kUp ? -1 : 1);
        l.forms.SGNextField = next > Count() ? 0 : static_cast<uint8_t>(next);
      }
      return Flow::Store;
    }
    if (l.forms.SGRepaint) RepaintGets();
    LoadField(ed);  // the hook may have changed the variable
  }

  ed.Edited = false;
  ed.FirstKey = true;
  if (l.read.PictureFunction == 'E') CursorAfterText(ed);
  if (clickedCol >= ValueCol(ed) && clickedCol <= LastCol(ed)) ed.Cursor = clickedCol;
  ed.FieldFull = false;
  ed.PreviousKey = 0;
  AnnounceField(l);
  return Flow::Continue;
}

// --- waiting: a key, a click, the time-out ---

enum class Wake : uint8_t { Key, Click, TimeOut };

// The field of the current level under a left click since the last look, and the column in
// it as the cursor counts (a field past column 80 goes on on the rows below). Fields the READ
// passes over take no click.
bool ClickOnAField(Loop& l) {
  const pc::mouse::Clicks click = pc::mouse::Presses(pc::mouse::kLeft);
  if (click.count == 0) return false;
  for (uint8_t i = 1; i <= Count(); ++i) {
    const GetField& field = FieldAt(i);
    if (field.SkipField || click.row < field.Row) continue;
    const int32_t x = click.col + 80 * (click.row - field.Row);
    if (x < field.ValueCol || x > field.LastCol) continue;
    l.clickField = i;
    l.clickCol = x;
    return true;
  }
  return false;
}

// Waits for a key; with the mouse also for a click on a field, and with SGTimeout until that
// many seconds pass without a key. The seconds are held in 32 bits, so every setting expires;
// a wait across midnight gains a day.
Wake WaitForInput(Loop& l) {
  if (l.forms.SGTimeout == 0 && !l.forms.SGMouse) return Wake::Key;  // the key read waits
  const int32_t start = ClockSeconds();
  for (;;) {
    // The key poll sleeps until the second the time-out ends in, or until a key or a click.
    pc::M().LookAgainOnInput();
    if (l.forms.SGTimeout > 0) pc::M().LookAgainAtTick(FirstTickOfSecond((start + l.forms.SGTimeout) % 86'400));
    if (pc::KeyPressed()) return Wake::Key;
    if (l.forms.SGMouse && ClickOnAField(l)) return Wake::Click;
    if (l.forms.SGTimeout > 0) {
      int32_t elapsed = ClockSeconds() - start;
      if (elapsed < 0) elapsed += 86'400;
      if (elapsed >= l.forms.SGTimeout) return Wake::TimeOut;
    }
  }
}

// --- reading and translating the key ---

// The real field's own refusals of the decimal separator and the minus sign.
bool RealRefuses(const EditorState& ed, uint8_t ch) {
  const char decimalChar = Unit().DecimalChar;
  const int32_t o = ed.Cursor - ValueCol(ed);
  const std::size_t at = ed.Picture().find(decimalChar);
  const bool hasSeparator = at != std::string::npos;
  const int32_t d = hasSeparator ? static_cast<int32_t>(at) + 1 : 0;
  if (ch == static_cast<uint8_t>(decimalChar)) {
    return ed.Decimals() == 0 || (hasSeparator && o > d);
  }
  if (ch == '-') {
    if (hasSeparator && o + 1 > d) return true;
    const std::size_t minus = ed.EditText.find('-');
    const int32_t minusPos = minus == std::string::npos ? 0 : static_cast<int32_t>(minus) + 1;
    return minusPos < o;
  }
  return false;
}

Flow ReadKeyCode(Loop& l) {
  EditorState& ed = l.ed;
  const uint8_t ch = pc::ReadKey();
  l.forms.SGLastKey = ch;
  ed.Extended = false;
  l.functionKey = false;
  if (ch != 0) {
    if (l.forms.SGExitKeys.test(ch)) return ExitKey(l);
    l.code = ch == ek::kTab ? ek::kDown : ch;
    if (ed.Type().decimals && RealRefuses(ed, ch)) return Flow::NextKey;
  } else {
    // The 0 only announces the scan code; it is no key of its own.
    const uint8_t s = pc::ReadKey();
    const int high = s + 128;  // in int: 0x80 and above must not wrap to a small code
    if (high <= 0xFF && l.forms.SGExitKeys.test(static_cast<std::size_t>(high))) {
      l.forms.SGLastKey = static_cast<uint8_t>(high);
      return ExitKey(l);
    }
    if (l.forms.SGExitKeys.test(s)) {
      l.forms.SGLastKey = s;
      return ExitKey(l);
    }
    l.code = ek::TranslateExtended(s, l.functionKey);
    ed.Extended = l.code != ek::kIgnored;
    l.forms.SGLastKey = l.code;
  }
  if (l.forms.SGExitKeys.test(l.code)) return ExitKey(l);
  ed.EditColor = EditColorNow(l.read);
  return Flow::Continue;
}

// --- the actions ---

using Action = Flow (*)(Loop&);

bool IsMemo(const Loop& l) { return l.ed.Type().memo; }

Flow Nothing(Loop&) { return Flow::Continue; }

Flow Backspace(Loop& l) {
  EditorState& ed = l.ed;
  if (ed.Cursor <= ValueCol(ed)) return Flow::Continue;
  --ed.Cursor;
  while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor > ValueCol(ed)) --ed.Cursor;
  if (InField(ed)) DeleteChar(ed);
  return Flow::Continue;
}

Flow Left(Loop& l) {
  EditorState& ed = l.ed;
  --ed.Cursor;
  while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor >= ValueCol(ed)) --ed.Cursor;
  if (l.forms.SGConfine) {
    if (ed.Cursor < ValueCol(ed)) {
      ed.Cursor = ValueCol(ed);
      while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor < LastCol(ed)) ++ed.Cursor;
    }
  } else if (ed.Cursor < ValueCol(ed) && ed.EntryIndex == 1) {
    l.forms.SGExitCode = -2;
  }
  return Flow::Continue;
}

Flow Right(Loop& l) {
  EditorState& ed = l.ed;
  if (IsMemo(l)) {
    ed.Cursor = LastCol(ed) + 1;
    return Flow::Continue;
  }
  ++ed.Cursor;
  while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor <= LastCol(ed)) ++ed.Cursor;
  if (l.forms.SGConfine && ed.Cursor > LastCol(ed)) ed.Cursor = LastCol(ed);
  return Flow::Continue;
}

Flow Up(Loop& l) {
  if (l.forms.SGConfine) return Flow::Continue;
  l.ed.Cursor = ValueCol(l.ed) - 1;
  if (l.ed.EntryIndex == 1) l.forms.SGExitCode = -2;
  return Flow::Continue;
}

Flow Down(Loop& l) {
  if (!l.forms.SGConfine) l.ed.Cursor = LastCol(l.ed) + 1;
  return Flow::Continue;
}

Flow EnterKey(Loop& l) {  // Enter and Ctrl-J
  l.ed.Cursor = LastCol(l.ed) + 1;
  return Flow::Continue;
}

Flow Home(Loop& l) {
  l.ed.Cursor = ValueCol(l.ed);
  return Flow::Continue;
}

Flow End(Loop& l) {
  if (!IsMemo(l)) CursorAfterText(l.ed);
  return Flow::Continue;
}

Flow FirstField(Loop& l) {
  // Leaving backwards from "field 2" comes to field 1; with one field the READ ends.
  l.read.CurrentIndex = 2;
  l.ed.Cursor = ValueCol(l.ed) - 1;
  l.ed.Leaving = true;
  return Flow::Continue;
}

Flow LastField(Loop& l) {
  l.read.CurrentIndex = static_cast<int16_t>(Count() - 1);
  l.ed.Cursor = LastCol(l.ed) + 1;
  l.ed.Leaving = true;
  return Flow::Continue;
}

Flow EndOfRead(Loop& l, int8_t exitCode) {
  l.ed.EndOfRead = true;
  l.ed.Leaving = true;
  l.forms.SGExitCode = exitCode;
  return Flow::Continue;
}
Flow EndReadKey(Loop& l) { return EndOfRead(l, 0); }
Flow PgDn(Loop& l) { return EndOfRead(l, -1); }
Flow PgUp(Loop& l) { return EndOfRead(l, -2); }

Flow Quit(Loop& l) { return EndRead(l, 1); }

Flow Delete(Loop& l) {
  if (!IsMemo(l) && InField(l.ed)) DeleteChar(l.ed);
  return Flow::Continue;
}

Flow ClearEnd(Loop& l) {
  if (!IsMemo(l) && InField(l.ed)) ClearToEnd(l.ed);
  return Flow::Continue;
}

Flow DelWord(Loop& l) {
  if (!IsMemo(l) && InField(l.ed)) DeleteWord(l.ed);
  return Flow::Continue;
}

Flow Insert(Loop&) {
  console::Unit().InsertMode = !console::Unit().InsertMode;
  console::ShowCursor();
  return Flow::Continue;
}

Flow Undo(Loop& l) {
  LoadField(l.ed);
  l.ed.Cursor = ValueCol(l.ed);
  // The text is the variable's again: Enter must store that, not re-format a cut of it.
  l.ed.Edited = false;
  return Flow::Continue;
}

Flow WordRightKey(Loop& l) {
  if (!IsMemo(l) && InField(l.ed)) WordRight(l.ed);
  return Flow::Continue;
}

Flow WordLeftKey(Loop& l) {
  if (!IsMemo(l) && InField(l.ed)) WordLeft(l.ed);
  return Flow::Continue;
}

Flow Memo(Loop& l) {
  if (!IsMemo(l)) return Flow::Continue;
  MemoRef* const* variable = std::get_if<MemoRef*>(&l.read.Variable);
  if (variable == nullptr || *variable == nullptr) return Flow::Continue;
  MemoRef memo = **variable;
  const bool opened = OpenHookLevel();
  if (opened && errors::Unit().SGMemoEditor != nullptr) errors::Unit().SGMemoEditor(memo, l.read.Picture);
  CloseGetLevel();
  **variable = memo;
  return Flow::Continue;
}

Flow Escape(Loop& l) {
  if (!console::Unit().EscapeExits) return Flow::Continue;
  return EndRead(l, 2);
}

Flow KeyProcedure(Loop& l) {
  const pc::Procedure proc = l.forms.SGKeyProcs[static_cast<std::size_t>(l.code - kFirstKeyProcScan)];
  if (proc == nullptr) return Flow::Continue;
  EditorState& ed = l.ed;
  l.field.SavedEditBuffer = l.forms.SGEditBuffer;
  const bool ran = RunHook(ed, proc, HookKind::Key);
  l.forms.SGEditBuffer = l.field.SavedEditBuffer;
  if (!ran) return Flow::Continue;
  l.forms.SGFieldNumber = l.field.FieldIndex;
  if (l.forms.SGRepaint) RepaintGets();
  RepaintText(ed);
  console::ShowCursor();
  if (l.forms.SGTerminate) return EndRead(l, -1);
  if (l.forms.SGLeaveField) {
    ed.Cursor = LastCol(ed) + 1;
    return Flow::Store;
  }
  return Flow::Continue;
}

Flow TypeKey(Loop& l) {
  if (IsMemo(l)) return Flow::Continue;
  EditorState& ed = l.ed;
  if (ed.FirstKey && (l.field.ClearOnType || l.read.PictureFunction == 'K')) {
    ed.EditText.assign(ed.Width(), ' ');
    RepaintText(ed);  // the literals back, painted in the edit colour
  }
  if (TypeChar(ed, l.code)) ++ed.Cursor;  // refuses, with the bell, outside the field
  ed.FieldFull = false;
  if (l.forms.SGConfirm && ed.Cursor > LastCol(ed)) {
    ed.Cursor = LastCol(ed);
    ed.FieldFull = true;
  }
  while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor <= LastCol(ed)) ++ed.Cursor;
  return Flow::Continue;
}

// The action of every code that is not a function key; the rest are typed characters.
constexpr std::array<Action, 256> MakeActions() {
  std::array<Action, 256> a{};
  for (Action& action : a) action = TypeKey;
  a[ek::kBackspace] = Backspace;
  a[ek::kLeft] = Left;
  a[ek::kRight] = Right;
  a[ek::kUp] = Up;
  a[ek::kDown] = Down;
  a[ek::kEnter] = EnterKey;
  a[ek::kLineFeed] = EnterKey;
  a[ek::kHome] = Home;
  a[ek::kEnd] = End;
  a[ek::kFirstField] = FirstField;
  a[ek::kLastField] = LastField;
  a[ek::kEndRead] = EndReadKey;
  a[ek::kPgDn] = PgDn;
  a[ek::kPgUp] = PgUp;
  a[ek::kQuit] = Quit;
  a[ek::kDelete] = Delete;
  a[ek::kClearToEnd] = ClearEnd;
  a[ek::kDeleteWord] = DelWord;
  a[ek::kInsert] = Insert;
  a[ek::kUndo] = Undo;
  a[ek::kWordRight] = WordRightKey;
  a[ek::kWordLeft] = WordLeftKey;
  a[ek::kMemo] = Memo;
  a[ek::kIgnored] = Nothing;
  a[ek::kEsc] = Escape;
  a[ek::kNothingB] = Nothing;
  a[ek::kNothingZ] = Nothing;
  return a;
}

constexpr std::array<Action, 256> kActions = MakeActions();

Flow Act(Loop& l) {
  if (l.functionKey) return KeyProcedure(l);
  return kActions[l.code](l);
}

// --- after every key ---

void AfterKey(Loop& l, int32_t cursorAtKey) {
  EditorState& ed = l.ed;
  ed.FirstKey = false;
  ed.Valid = true;
  const bool ordinary = !ed.Extended;
  const FieldTypeTraits& type = ed.Type();
  if (type.decimals && ordinary && l.code == static_cast<uint8_t>(l.forms.DecimalChar)) AlignDecimal(ed);
  if (type.numeric && ed.Edited && ordinary && l.code == ek::kEnter && ed.EditText.size() > 1) {
    ReformatNumber(ed, cursorAtKey, ed.PreviousKey);
  }
  ed.PreviousKey = l.forms.SGLastKey;
  if (ed.Cursor > LastCol(ed) || ed.Cursor < ValueCol(ed) || l.read.CurrentIndex > Count()) ed.Leaving = true;
}

// --- the checks when the field is left ---

void Reject(Loop& l) {
  l.ed.Leaving = false;
  console::SoundBell();
  l.ed.Cursor = ValueCol(l.ed);
  l.read.CurrentIndex = l.ed.EntryIndex;
}

Flow Checks(Loop& l) {
  EditorState& ed = l.ed;
  const GetField& field = l.field;
  const bool dateOrTime = ed.Type().leaveTest != LeaveTest::None;
  const std::string before = ed.EditText;
  if (field.MustFill) {
    ed.Valid = FilledTest(ed);
  } else if (dateOrTime) {
    ed.Valid = LeavingTest(ed);
  }
  // The time test fills blanks with zeros; the field shows what it now holds.
  if (ed.EditText != before) PaintEditText(ed);

  if (field.RangeCheck && !RangeTest(ed)) {
    Reject(l);
    if (l.forms.SGRangeMessage) RangeMessage(field);
  }
  if (ed.Leaving && !ed.Valid) {
    // Ctrl-W, PgUp and PgDn leave the cursor in the field and the index as it was: they store
    // an invalid date or time as it stands (unless the field must be filled).
    const bool endOfReadInPlace = InField(ed) && l.read.CurrentIndex == ed.EntryIndex;
    if (field.MustFill || (dateOrTime && !endOfReadInPlace)) Reject(l);
  }
  if (ed.Leaving && field.ValidProc != nullptr && l.forms.SGExitCode != 2 &&
      RunHook(ed, field.ValidProc, HookKind::Valid)) {
    // This field's own text first; a repaint of all fields then shows its variable's value
    // over it.
    RepaintText(ed);
    if (l.forms.SGRepaint) RepaintGets();
    ed.Leaving = l.forms.SGValid;
    if (!l.forms.SGValid) {
      ed.Cursor = ValueCol(ed);
      l.read.CurrentIndex = ed.EntryIndex;
    }
  }
  if (l.forms.SGTerminate) return EndRead(l, -1);
  if (l.forms.SGLeaveField) {
    ed.Cursor = LastCol(ed) + 1;
    return Flow::Store;
  }
  return ed.Leaving ? Flow::Store : Flow::NextKey;
}

// --- a click ---

// A click in this field puts the cursor there, as a cursor key would. A click on another field
// leaves this one with the checks of leaving it, for that field; when they keep the user here,
// the click is forgotten.
Flow Click(Loop& l) {
  EditorState& ed = l.ed;
  ed.FirstKey = false;
  if (l.clickField == ed.EntryIndex) {
    ed.Cursor = l.clickCol;
    return Flow::NextKey;
  }
  ed.ClickTarget = l.clickField;
  ed.ClickCol = l.clickCol;
  ed.Valid = true;
  ed.Leaving = true;
  const Flow flow = Checks(l);
  if (flow != Flow::Store) ed.ClickTarget = 0;
  return flow;
}

// --- the key loop ---

void KeyLoop(Loop& l) {
  EditorState& ed = l.ed;
  for (;;) {
    while (IsLiteralAt(ed, ed.Cursor) && ed.Cursor < LastCol(ed)) ++ed.Cursor;
    PlaceCursor(ed);
    l.forms.SGFieldNumber = l.field.FieldIndex;
    const Wake wake = WaitForInput(l);
    if (wake == Wake::TimeOut) {
      EndRead(l, 3);
      return;
    }
    if (wake == Wake::Click) {
      if (Click(l) == Flow::Store) return;
      continue;
    }

    Flow flow = ReadKeyCode(l);
    if (flow == Flow::Store) return;
    if (flow == Flow::NextKey) continue;

    const int32_t cursorAtKey = ed.Cursor;
    if (Act(l) == Flow::Store) return;

    AfterKey(l, cursorAtKey);
    if ((!ed.Extended && l.code == ek::kEsc) || !ed.Leaving) continue;
    if (Checks(l) == Flow::Store) return;
  }
}

// --- storing and choosing the next field ---

void StoreAndChoose(Loop& l) {
  EditorState& ed = l.ed;
  StoreField(ed);
  if (ed.EndOfRead) l.read.CurrentIndex = static_cast<int16_t>(Count() + 2);
  PaintGet(ed.EntryIndex, PaintStyle::Get);

  int32_t next = l.read.CurrentIndex;
  if (next >= 1 && next <= Count()) next += ed.Cursor > LastCol(ed) ? 1 : -1;
  if (next < 1 || next > Count()) next = -1;
  // Left by a click, for the field clicked on: unless the READ is ending.
  const bool reading = l.read.CurrentIndex >= 1 && l.read.CurrentIndex <= Count();
  if (ed.ClickTarget != 0 && !ed.EndOfRead && reading) {
    next = ed.ClickTarget;
    l.read.ClickedField = ed.ClickTarget;
    l.read.ClickedCol = ed.ClickCol;
  }
  if (l.forms.SGNextField != 0) next = l.forms.SGNextField;
  l.read.CurrentIndex = static_cast<int16_t>(next);

  if (l.forms.SGNextField > Count()) {
    errors::RaiseError(212, "SGNextField = " + std::to_string(l.forms.SGNextField) + "\r\nValid Range = 1.." +
                                std::to_string(Count()) + " [ReadGets]");
    l.read.CurrentIndex = -1;
  }
}

}  // namespace

void EditField(ReadState& read) {
  GetField& field = FieldAt(static_cast<uint8_t>(read.CurrentIndex));
  EditorState ed;
  ed.read = &read;
  ed.field = &field;
  // However the edit ends, SGEditBuffer is not left pointing into it.
  struct Keep {
    EditorState& ed;
    ~Keep() { KeepEditBuffer(ed); }
  } keep{ed};
  Loop loop{ed, read, field};
  if (Enter(loop) == Flow::Continue) KeyLoop(loop);
  StoreAndChoose(loop);
}

}  // namespace sayget4
