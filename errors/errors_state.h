// The errors and environment unit's state: the error reporter's settings and its last error,
// the country index read from COUNTRY and the form unit's memo-editor hook. One value per
// program, held by its machine; the members' initialisers are the values the program is
// loaded with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace errors {

// Editor of memo fields: the 4-byte memo reference, changed in place, and a title. A memo unit
// would install one; this system has none. sayget4 publishes it as SGMemoEditor.
using MemoEditorProc = void (*)(uint32_t& memo, std::string_view title);

struct ErrorsState {
  // The reporter (error_report.h).
  int16_t ErrorCode = 0;         // the last raised error
  std::string ErrorText;         // its context text, at most 255 characters; emptied when printed
  bool ReportErrors = true;      // off: an error is only recorded and the caller goes on
  pc::Procedure ErrorHook = nullptr;  // when set, the report calls it instead of printing and returns
  bool PauseOnError = false;     // the report waits for a key before the process ends

  // The environment (country.h).
  uint8_t CountryIndex = 0;  // country conventions, 0..6 (COUNTRY 1, -, 44, 39, 33, 49, 34)
  // The form unit's date layout index (sayget4 publishes it under its own name); ReadCountry
  // gives it the country index when COUNTRY has a value.
  uint8_t DateStyle = 0;
  MemoEditorProc SGMemoEditor = nullptr;
};

// The running program's state of the unit.
ErrorsState& Unit();

}  // namespace errors
