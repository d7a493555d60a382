#include "sayget4/forms_unit.h"

#include <string_view>

#include "console/color_stack.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/mouse.h"
#include "sayget4/formatting.h"

namespace sayget4 {

namespace {

// The unit's values as the program is loaded. The definitions below start from them and the
// start-up sets them again, so a fresh machine in a test starts where the program starts.
struct LoadDefaults {
  bool dateCentury = false;
  bool readUnhighlight = true;
  uint8_t sgFieldNumber = 0;
  bool sgConfirm = false;
  bool sgAsciiOnly = false;
  bool sgRangeMessage = true;
  char customPictureChar = '|';
  int8_t sgExitCode = 0;
  bool sgConfine = false;
  uint16_t sgTimeout = 0;
  uint8_t sgLastKey = 0;
  bool sgChanged = false;
  uint8_t sgNextField = 0;
  bool sgValid = false;
  bool sgRepaint = false;
  bool sgTerminate = false;
  bool sgLeaveField = false;
};
constexpr LoadDefaults kLoad{};

}  // namespace

// The delimiters, the character sets, the country conventions and the other sets start empty.
std::string LeftDelimiter;
std::string RightDelimiter;
bool DateCentury = kLoad.dateCentury;
bool ReadUnhighlight = kLoad.readUnhighlight;

std::bitset<256> LetterChars;
std::bitset<256> DigitChars;
std::bitset<256> PictureChars;

char DecimalChar = 0;
char YesChar = 0;
char NoChar = 0;
std::bitset<256> TrueLetters;
std::bitset<256> FalseLetters;
std::bitset<256> LogicalChars;

std::array<pc::Procedure, kKeyProcCount> SGKeyProcs{};
std::string* SGEditBuffer = nullptr;
uint8_t SGFieldNumber = kLoad.sgFieldNumber;
bool SGConfirm = kLoad.sgConfirm;
bool SGAsciiOnly = kLoad.sgAsciiOnly;
bool SGRangeMessage = kLoad.sgRangeMessage;
std::bitset<256> CustomPictureSet;
char CustomPictureChar = kLoad.customPictureChar;
int8_t SGExitCode = kLoad.sgExitCode;
bool SGConfine = kLoad.sgConfine;
uint16_t SGTimeout = kLoad.sgTimeout;
uint8_t SGLastKey = kLoad.sgLastKey;
std::bitset<256> SGExitKeys;
bool SGChanged = kLoad.sgChanged;
uint8_t SGNextField = kLoad.sgNextField;
bool SGValid = kLoad.sgValid;
bool SGRepaint = kLoad.sgRepaint;
bool SGTerminate = kLoad.sgTerminate;
bool SGLeaveField = kLoad.sgLeaveField;
bool SGMouse = false;

namespace {

// The next handler of the exit chain, put back when FormsExitHandler runs.
pc::Procedure previousExitProc = nullptr;

void Fill(std::bitset<256>& set, uint8_t first, uint8_t last) {
  for (unsigned ch = first; ch <= last; ++ch) set.set(ch);
}

std::bitset<256> SetOf(std::string_view chars) {
  std::bitset<256> set;
  for (char c : chars) set.set(static_cast<uint8_t>(c));
  return set;
}

struct Country {
  std::string_view trueLetters, falseLetters;
  char yes, no;
  std::string_view logicalChars;
  char decimal;
};

// By CountryIndex; index 1 has no row of its own (SetCountry leaves the values as they are).
constexpr std::array<Country, 7> kCountries = {{
    {"TY", " FN", 'Y', 'N', "FNTYfnty", '.'},  // 0: code 1
    {"", "", 0, 0, "", 0},                      // 1: never produced
    {"TY", " FN", 'Y', 'N', "FNTYfnty", '.'},  // 2: code 44
    {"SV", " IN", 'S', 'N', "INSVinsv", ','},  // 3: code 39
    {"OV", " IN", 'O', 'N', "INOVinov", '.'},  // 4: code 33
    {"JR", " FN", 'J', 'N', "FJNRfjnr", ','},  // 5: code 49
    {"SV", " FN", 'S', 'N', "FNSVfnsv", '.'},  // 6: code 34
}};

}  // namespace

void SetCountry(uint8_t index) {
  if (index > 6) index = 0;
  errors::Unit().CountryIndex = index;
  errors::Unit().DateStyle = index;
  if (index == 1) return;
  const Country& c = kCountries[index];
  TrueLetters = SetOf(c.trueLetters);
  FalseLetters = SetOf(c.falseLetters);
  YesChar = c.yes;
  NoChar = c.no;
  LogicalChars = SetOf(c.logicalChars);
  DecimalChar = c.decimal;
}

void FormsExitHandler() {
  pc::M().exitProc = previousExitProc;  // runs after this one returns
  FreeGetTables();
  console::SetCursorShape(console::Unit().StartupCursorShape);
}

void FormsStartup() {
  // 1. Memory for the first GET table.
  if (pc::M().heap().MaxAvail() < kGetTableBytes) {
    errors::RaiseError(217, "For GET table [SAYGET4]");
    pc::Halt(0);
  }
  // 2. First in the exit chain, so its handler runs before those of the units started earlier.
  previousExitProc = pc::M().exitProc;
  pc::M().exitProc = FormsExitHandler;

  // 3. No key procedures; level 1 with its table.
  SGKeyProcs.fill(nullptr);
  ResetGetTables();

  // 4. Defaults. InsertMode, the colours, the bell and ActiveGetColor take theirs in the
  //    console layer's start-up below, which runs its steps in one piece.
  console::ResetColorStack();
  SGEditBuffer = nullptr;
  SGFieldNumber = kLoad.sgFieldNumber;
  LeftDelimiter.clear();
  RightDelimiter.clear();
  SGConfirm = kLoad.sgConfirm;
  SGAsciiOnly = kLoad.sgAsciiOnly;
  SGRangeMessage = kLoad.sgRangeMessage;
  ReadUnhighlight = kLoad.readUnhighlight;

  // 5. Character sets and country. The conventions start empty, as in a freshly loaded
  //    program, so an index that sets none (1) finds nothing left from before.
  LetterChars.reset();
  Fill(LetterChars, 'A', 'Z');
  Fill(LetterChars, 'a', 'z');
  Fill(LetterChars, 0x80, 0x9A);
  Fill(LetterChars, 0xA0, 0xA7);
  TrueLetters.reset();
  FalseLetters.reset();
  LogicalChars.reset();
  DecimalChar = YesChar = NoChar = 0;
  SetCountry(errors::Unit().CountryIndex);
  DigitChars.reset();
  Fill(DigitChars, '0', '9');
  PictureChars = SetOf("!#9ALXYax");
  CustomPictureSet.reset();
  CustomPictureChar = kLoad.customPictureChar;
  SGExitCode = kLoad.sgExitCode;
  SGConfine = kLoad.sgConfine;
  SGTimeout = kLoad.sgTimeout;
  SGLastKey = kLoad.sgLastKey;
  SGExitKeys.reset();
  SGChanged = kLoad.sgChanged;
  // Values the program had only from loading; set here so a fresh machine starts clean.
  SGNextField = kLoad.sgNextField;
  SGValid = kLoad.sgValid;
  SGRepaint = kLoad.sgRepaint;
  SGTerminate = kLoad.sgTerminate;
  SGLeaveField = kLoad.sgLeaveField;
  DateCentury = kLoad.dateCentury;
  ExtraPictureChars.reset();  // empty until the first READ
  SGMouse = pc::mouse::Reset();

  // 6. The console layer: insert mode, colours, bell, video segment and cursor shapes, snow
  //    check, shadow buffer, start-up cursor.
  console::ConsoleStartup();
}

}  // namespace sayget4
