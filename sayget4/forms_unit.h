// The form unit SAYGET4: its state (settings, character sets, country conventions, published SG
// variables, the GET tables and the READ's form-wide values) held by the machine that runs it,
// its start-up and its exit handler. Fields and GET tables are in get_table.h.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/country.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "sayget4/get_table.h"

namespace sayget4 {

// Key procedures by scan code, from F1 to Alt-F10 (the keys between included).
inline constexpr uint8_t kFirstKeyProcScan = pc::keys::scan::kF1;
inline constexpr uint8_t kLastKeyProcScan = pc::keys::scan::kAltF10;
inline constexpr std::size_t kKeyProcCount = kLastKeyProcScan - kFirstKeyProcScan + 1;  // 55

// Everything the unit keeps between calls, with the values the program is loaded with. A
// machine makes it on first use; the start-up sets it again from these.
struct FormsState {
  // --- form settings, copied into each new field or read by the READ ---
  std::string LeftDelimiter;    // at most 1 character; empty
  std::string RightDelimiter;   // at most 1 character; empty
  bool DateCentury = false;     // four-digit years; never switched on
  bool ReadUnhighlight = true;  // fields go back to SayColor when a READ ends

  // --- character sets (code page 437), filled at start-up ---
  std::bitset<256> LetterChars;   // A-Z, a-z, 0x80-0x9A, 0xA0-0xA7
  std::bitset<256> DigitChars;    // 0-9
  std::bitset<256> PictureChars;  // the template positions ! # 9 A L X Y a x

  // --- country conventions, set by SetCountry ---
  char DecimalChar = 0;
  char YesChar = 0;
  char NoChar = 0;
  std::bitset<256> TrueLetters;   // an entered logical value stores true
  std::bitset<256> FalseLetters;  // ... false (checked first)
  std::bitset<256> LogicalChars;  // what a logical field accepts

  // --- published variables steering the READ and the field editor ---
  std::array<pc::Procedure, kKeyProcCount> SGKeyProcs{};  // [scan - 0x3B]
  std::string* SGEditBuffer = nullptr;  // the text of the field being edited, while a hook runs
  uint8_t SGFieldNumber = 0;
  bool SGConfirm = false;
  bool SGAsciiOnly = false;
  bool SGRangeMessage = true;
  std::bitset<256> CustomPictureSet;
  char CustomPictureChar = '|';
  int8_t SGExitCode = 0;
  bool SGConfine = false;
  uint16_t SGTimeout = 0;  // seconds; 0 = never
  uint8_t SGLastKey = 0;
  std::bitset<256> SGExitKeys;
  bool SGChanged = false;
  uint8_t SGNextField = 0;
  bool SGValid = false;
  bool SGRepaint = false;
  bool SGTerminate = false;
  bool SGLeaveField = false;
  // A mouse driver answered at start-up: a left click on a field moves the editor there.
  bool SGMouse = false;

  // --- the GET tables ---
  uint8_t GetLevel = 1;                                // 1..6; 1 after start-up
  std::array<GetTable, kGetLevels + 1> GetTables{};  // levels 1..6 (element 0 unused)
  std::array<uint8_t, kGetLevels + 1> GetCount{};    // fields per level (element 0 unused)
  // One entry per OpenGetLevel not yet closed: whether it really opened a level. A hook whose
  // level could not be opened runs on the level below, and its close must leave that level be.
  std::vector<bool> openedLevels;

  // --- the READ's form-wide values ---
  // Template characters added for the READ: { CustomPictureChar } while CustomPictureSet is
  // not empty; set at the start of every READ, empty before the first.
  std::bitset<256> ExtraPictureChars;
  // The cursor shape found when a READ starts, put back when it ends. One form-wide value: a
  // READ run by a hook inside another READ replaces it, so the outer READ ends with the shape
  // that was showing when the inner one began.
  uint16_t ReadCursorShape = 0;

  // --- the unit's own ---
  // The next handler of the exit chain, put back when FormsExitHandler runs.
  pc::Procedure previousExitProc = nullptr;
  // Where SGEditBuffer points once the edit it pointed into has ended.
  std::string keptEditText;
};

// The running machine's form unit.
FormsState& Unit();

// --- country conventions ---
// The environment unit reads COUNTRY before this unit starts and owns the index; the date
// layout index is kept there too, since ReadCountry sets it: errors::Unit().CountryIndex and
// errors::Unit().DateStyle.

// Applies the conventions of a country index (above 6 means 0); index 1 changes only
// CountryIndex and DateStyle.
void SetCountry(uint8_t index);

// The memo-editor hook is cleared by the environment unit's start-up, which owns it:
// errors::Unit().SGMemoEditor.

// The unit's start-up: memory check, exit handler, key procedures and level 1's table, the
// defaults, the character sets and country, then the console layer's start-up.
void FormsStartup();

// Runs once at program end through the exit chain: hands the chain on to the handler installed
// before it, gives back the GET tables and restores the start-up cursor shape.
void FormsExitHandler();

}  // namespace sayget4
