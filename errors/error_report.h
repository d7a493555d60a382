// The error table and the fatal error report: RaiseError records a code and a context text and,
// with the default settings, prints "Program halted." with the code's message and ends the
// process with the code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/errors_state.h"

namespace errors {

// Records the error and reports it. Returns only when the report returns (a hook is set, or
// the code is 0) or when ReportErrors is off.
void RaiseError(int16_t code, std::string_view text);

// Prints the report for the unit's ErrorCode and ErrorText at the console cursor and ends the process with
// ErrorCode; see ErrorHook.
void ReportError();

// The message of a code; "Undefined error" for a code the table does not hold.
std::string_view ErrorMessages(int16_t code);

}  // namespace errors
