#include "sayget4/forms_unit.h"

#include <string_view>

#include "console/color_stack.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/mouse.h"
#include "sayget4/formatting.h"

namespace sayget4 {

FormsState& Unit() { return pc::M().Unit<FormsState>(pc::UnitSlot::Forms); }

namespace {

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
  FormsState& u = Unit();
  u.TrueLetters = SetOf(c.trueLetters);
  u.FalseLetters = SetOf(c.falseLetters);
  u.YesChar = c.yes;
  u.NoChar = c.no;
  u.LogicalChars = SetOf(c.logicalChars);
  u.DecimalChar = c.decimal;
}

void FormsExitHandler() {
  pc::M().exitProc = Unit().previousExitProc;  // runs after this one returns
  FreeGetTables();
  console::SetCursorShape(console::Unit().StartupCursorShape);
}

void FormsStartup() {
  // 1. Memory for the first GET table.
  if (pc::M().heap().MaxAvail() < kGetTableBytes) {
    errors::RaiseError(217, "For GET table [SAYGET4]");
    pc::Halt(0);
  }
  // Every value as the program is loaded: no key procedures, every level closed and empty,
  // GetLevel 1, the settings and SG variables at their defaults, the sets and conventions
  // empty, as in a freshly loaded program, so an index that sets none (1) finds nothing left
  // from before. Fields left from before go back to their heap.
  Unit() = {};
  FormsState& u = Unit();

  // 2. First in the exit chain, so its handler runs before those of the units started earlier.
  u.previousExitProc = pc::M().exitProc;
  pc::M().exitProc = FormsExitHandler;

  // 3. Level 1 gets its table.
  TakeFirstTable();

  // 4. InsertMode, the colours, the bell and ActiveGetColor take their defaults in the console
  //    layer's start-up below, which runs its steps in one piece.
  console::ResetColorStack();

  // 5. Character sets and country.
  Fill(u.LetterChars, 'A', 'Z');
  Fill(u.LetterChars, 'a', 'z');
  Fill(u.LetterChars, 0x80, 0x9A);
  Fill(u.LetterChars, 0xA0, 0xA7);
  SetCountry(errors::Unit().CountryIndex);
  Fill(u.DigitChars, '0', '9');
  u.PictureChars = SetOf("!#9ALXYax");
  u.SGMouse = pc::mouse::Reset();

  // 6. The console layer: insert mode, colours, bell, video segment and cursor shapes, snow
  //    check, shadow buffer, start-up cursor.
  console::ConsoleStartup();
}

}  // namespace sayget4
