// The environment unit: the country index read from COUNTRY at start-up, and the form unit's
// memo-editor hook, which this unit's start-up clears so that memo fields are refused.
#pragma once

#include "errors/errors_state.h"

namespace errors {

// Sets CountryIndex (and DateStyle when COUNTRY is set) from the COUNTRY variable.
void ReadCountry();

// The unit's start-up: the state as loaded (the error reporter's defaults, no memo editor),
// then ReadCountry.
void EnvironmentStartup();

}  // namespace errors
