// The environment unit: the country index read from COUNTRY at start-up, and the form unit's
// memo-editor hook, which this unit's start-up clears so that memo fields are refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace errors {

// Index of the country conventions, 0..6 (COUNTRY 1, -, 44, 39, 33, 49, 34).
extern uint8_t CountryIndex;
// The form unit's date layout index (sayget4 publishes it under its own name); ReadCountry
// gives it the country index when COUNTRY has a value.
extern uint8_t DateStyle;

// Editor of memo fields: the 4-byte memo reference, changed in place, and a title. A memo unit
// would install one; this system has none. sayget4 publishes it as SGMemoEditor.
using MemoEditorProc = void (*)(uint32_t& memo, std::string_view title);
extern MemoEditorProc SGMemoEditor;

// Sets CountryIndex (and DateStyle when COUNTRY is set) from the COUNTRY variable.
void ReadCountry();

// The unit's start-up: ReadCountry, the error reporter's defaults, no memo editor.
void EnvironmentStartup();

}  // namespace errors
