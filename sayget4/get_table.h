// One SAY/GET field and the GET tables: six nesting levels, each with up to 128 fields in the
// order of definition, numbered from 1. Level 1 is open from start-up to exit; a higher level
// exists between OpenGetLevel and CloseGetLevel (the field editor opens one around each hook).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pc/heap_owned.h"
#include "pc/machine.h"
#include "sayget4/field_types.h"

namespace sayget4 {

inline constexpr uint8_t kNoPictureFunction = 255;

// Whether a variable of that kind may be bound with the type code (the type's `binds`).
bool VariableFits(const FieldVariable& variable, uint8_t fieldType);

// One field, created by SayGet and owned by the table of the level that was current then.
struct GetField {
  std::string Prompt;                    // SAY text left of the value; at most 255 characters
  std::optional<std::string> Picture;    // edit template; present for date, time and real fields
  uint8_t PictureFunction = kNoPictureFunction;  // 'Z', 'E', 'K', '!' or none
  uint8_t SayColor = 0;                  // prompt, and the value outside a READ
  uint8_t FieldColor = 0;                // the value during a READ
  uint8_t Row = 0;                       // counted from 1 within the console window
  uint8_t PromptCol = 0;
  uint16_t ValueCol = 0;                 // 16 bits: a long prompt near column 80 must not wrap
  FieldVariable Variable;                // the caller's variable
  uint16_t LastCol = 0;
  uint8_t Decimals = 0;                  // reals: digits after the separator; texts: trim on store
  std::string LeftDelimiter;             // at most 1 character
  std::string RightDelimiter;            // at most 1 character
  bool SkipField = false;
  bool MustFill = false;
  bool RangeCheck = false;
  bool ClearOnType = false;
  std::string RangeLow;                  // at most 14 characters
  std::string RangeHigh;                 // at most 14 characters
  uint8_t FieldType = kLogical;
  pc::Procedure EnterProc = nullptr;
  pc::Procedure ValidProc = nullptr;
  uint8_t FieldIndex = 0;                // position in its table, from 1
  uint8_t Width = 1;
  std::string* SavedEditBuffer = nullptr;  // SGEditBuffer parked while a key procedure runs
};

inline constexpr uint8_t kGetLevels = 6;
inline constexpr uint8_t kMaxGets = 128;
// The PC kept a level's 128 four-byte field references in one heap block of this size.
inline constexpr std::size_t kGetTableBytes = 512;
// A field record took this many bytes of the PC heap: its members at their PC sizes (four-byte
// references for the prompt, the picture, the variable, the hooks and the saved buffer, the
// range texts at 14 characters and a length byte each, the delimiters at one and a length byte).
inline constexpr std::size_t kGetFieldBytes = 74;

// One field of a table with what it is charged on the PC heap: the record, the copy of its
// prompt (length + 1) and, for dates, times and reals, its picture (width + 1). A charge of a
// heap that no longer exists is forgotten, not freed.
struct FieldSlot {
  pc::HeapOwned<GetField> record;
  pc::HeapBlock prompt;
  pc::HeapBlock picture;
  // Gives back the picture, the prompt and the record, in that order.
  void Release();
};

// The table of one level. The level's heap block is taken and given back exactly as on the PC,
// so memory checks and the exit handler see the same figures; the fields sit beside it, as
// many as the level's GetCount.
struct GetTable {
  pc::HeapBlock storage;          // the 512-byte heap block; empty: level not open
  std::vector<FieldSlot> fields;  // fields[i - 1] is field i
};

// The levels, their tables and counts are the unit's state (FormsState in forms_unit.h).

// The current level's table and its field `index` (1..GetCount of the current level).
GetTable& CurrentTable();
// The current level's GetCount.
uint8_t& CurrentCount();
GetField& FieldAt(uint8_t index);
// Whether the current level has a field `index`.
bool HasField(uint16_t index);
// Gives back every field of the current level, from the last to the first; GetCount 0.
void ReleaseFields();

// Opens a fresh, empty level above the current one: error 220 beyond six levels, error 217
// without memory for its table; the level stays as it was when either is raised.
void OpenGetLevel();
// Gives back the current level's table (and any fields still on it) and makes the level below
// current. It undoes one OpenGetLevel; a close paired with a failed open leaves every level as it is, since the level
// below is still in use.
void CloseGetLevel();

// The form unit's start-up, once its state is reset: level 1 gets its table.
void TakeFirstTable();
// The exit handler's part: gives back the fields and the table of every level from the current
// one down to 1.
void FreeGetTables();

}  // namespace sayget4
