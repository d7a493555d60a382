// The form unit's chief header: define fields with SayGet, let the user edit them with
// ReadGets, discard them with ClearGets. Everything the application and hook procedures use of
// the unit is reachable from here: the published SG variables and the form settings, members
// of the unit's state sayget4::Unit() (forms_unit.h, with the unit's start-up), the conversions
// (formatting.h), the GET tables (get_table.h) and the field types (field_types.h).
#pragma once

#include <cstdint>
#include <string>

#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"

namespace sayget4 {

// Defines, shows and appends one field to the current level's GET table. The variable's kind
// must be the one the type code names (see FieldVariable); a mismatch, a type code above 11 and
// a memo field without a memo editor raise 220, no memory for the field raises 217, and a 129th
// field on one level writes "Too many GETs" at its position. None of them defines anything.
void SayGet(uint8_t col, uint8_t row, const std::string& prompt, FieldVariable variable,
            uint8_t fieldType, uint8_t width, uint8_t decimals);
// Discards every field of the current level's table.
void ClearGets();

enum class PaintStyle : uint8_t { Say, Get };
// Paints field number index of the current level from its variable; the console cursor stays.
void PaintGet(uint16_t index, PaintStyle style);
// PaintGet(i, Get) for every field of the current level, in order.
void RepaintGets();

// The READ over the current level's table.
void ReadGets();

}  // namespace sayget4
