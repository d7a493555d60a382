// The form unit SAYGET4: its settings, character sets, country conventions and published SG
// variables, its start-up and its exit handler. Fields and GET tables are in get_table.h.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "errors/country.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "sayget4/get_table.h"

namespace sayget4 {

// --- form settings, copied into each new field or read by the READ ---
extern std::string LeftDelimiter;   // at most 1 character; empty
extern std::string RightDelimiter;  // at most 1 character; empty
extern bool DateCentury;            // four-digit years; never switched on
extern bool ReadUnhighlight;        // fields go back to SayColor when a READ ends

// --- character sets (code page 437) ---
extern std::bitset<256> LetterChars;   // A-Z, a-z, 0x80-0x9A, 0xA0-0xA7
extern std::bitset<256> DigitChars;    // 0-9
extern std::bitset<256> PictureChars;  // the template positions ! # 9 A L X Y a x

// --- country conventions, set by SetCountry ---
// The environment unit reads COUNTRY before this unit starts and owns the index; the date
// layout index is kept there too, since ReadCountry sets it: errors::Unit().CountryIndex and
// errors::Unit().DateStyle.
extern char DecimalChar;
extern char YesChar;
extern char NoChar;
extern std::bitset<256> TrueLetters;   // an entered logical value stores true
extern std::bitset<256> FalseLetters;  // ... false (checked first)
extern std::bitset<256> LogicalChars;  // what a logical field accepts

// Applies the conventions of a country index (above 6 means 0); index 1 changes only
// CountryIndex and DateStyle.
void SetCountry(uint8_t index);

// --- published variables steering the READ and the field editor ---
// Key procedures by scan code, from F1 to Alt-F10 (the keys between included).
inline constexpr uint8_t kFirstKeyProcScan = pc::keys::scan::kF1;
inline constexpr uint8_t kLastKeyProcScan = pc::keys::scan::kAltF10;
inline constexpr std::size_t kKeyProcCount = kLastKeyProcScan - kFirstKeyProcScan + 1;  // 55
extern std::array<pc::Procedure, kKeyProcCount> SGKeyProcs;  // [scan - 0x3B]

extern std::string* SGEditBuffer;  // the text of the field being edited, while a hook runs
extern uint8_t SGFieldNumber;
extern bool SGConfirm;
extern bool SGAsciiOnly;
extern bool SGRangeMessage;
extern std::bitset<256> CustomPictureSet;
extern char CustomPictureChar;
extern int8_t SGExitCode;
extern bool SGConfine;
extern uint16_t SGTimeout;         // seconds; 0 = never
extern uint8_t SGLastKey;
extern std::bitset<256> SGExitKeys;
extern bool SGChanged;
extern uint8_t SGNextField;
extern bool SGValid;
extern bool SGRepaint;
extern bool SGTerminate;
extern bool SGLeaveField;
// A mouse driver answered at start-up: a left click on a field moves the editor there.
extern bool SGMouse;
// The memo-editor hook is cleared by the environment unit's start-up, which owns it:
// errors::Unit().SGMemoEditor.

// The unit's start-up: memory check, exit handler, key procedures and level 1's table, the
// defaults, the character sets and country, then the console layer's start-up.
void FormsStartup();

// Runs once at program end through the exit chain: hands the chain on to the handler installed
// before it, gives back the GET tables and restores the start-up cursor shape.
void FormsExitHandler();

}  // namespace sayget4
