// The form unit's chief header: define fields with SayGet, let the user edit them with
// ReadGets, discard them with ClearGets. Everything the application and hook procedures use of
// the unit is reachable from here.
#pragma once

#include <cstdint>
#include <string>

#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"

namespace sayget4 {

// Defines, shows and appends one field to the current level's GET table.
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
