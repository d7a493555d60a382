// Defining fields: SayGet appends one to the current level's table and shows it at once;
// ClearGets discards them all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/heap_owned.h"
#include "sayget4/sayget4.h"

namespace sayget4 {
namespace {

constexpr std::size_t kMaxText = 255;

void SetRange(GetField& field, std::string_view low, std::string_view high) {
  field.RangeCheck = true;
  field.RangeLow = std::string(low);
  field.RangeHigh = std::string(high);
}

// The type's width first; its picture, decimals and range follow from it. A range is given
// only where the width would let the user type a value the variable cannot hold.
void ApplyTypeRules(GetField& field, uint8_t width, uint8_t decimals) {
  const FieldTypeTraits& type = TypeTraits(field.FieldType);
  field.Width = type.width(width, field.Variable);
  if (type.noDecimals) field.Decimals = 0;
  if (type.picture != nullptr) field.Picture = type.picture(field.Width, decimals);
  if (const RangeBand* range = RangeFor(type, field.Width)) SetRange(field, range->low, range->high);
}

}  // namespace

void SayGet(uint8_t col, uint8_t row, const std::string& prompt, FieldVariable variable,
            uint8_t fieldType, uint8_t width, uint8_t decimals) {
  uint8_t& count = CurrentCount();
  if (count >= kMaxGets) {
    console::SayAt(col, row, "Too many GETs");
    return;
  }
  const FieldTypeTraits& type = TypeTraits(fieldType);
  if (type.memo && errors::Unit().SGMemoEditor == nullptr) {
    errors::RaiseError(220, "Memo unit not linked into program. [SayGet]");
    return;
  }
  // A type code the unit does not know, or a variable of another kind than the code names,
  // would have the field read and store the wrong number of bytes.
  if (!VariableFits(variable, fieldType)) {
    errors::RaiseError(220, "[SayGet]");
    return;
  }
  if (console::Unit().RowColMode) console::ConvertRowCol(col, row);

  const std::string promptText = prompt.substr(0, kMaxText);
  const uint8_t fieldWidth = type.width(width, variable);
  const bool hasPicture = type.picture != nullptr;

  // The record, the copy of the prompt and the picture, as the PC charged them.
  pc::Heap& heap = pc::M().heap();
  FieldSlot slot;
  slot.record = pc::HeapOwned<GetField>::Make(heap, kGetFieldBytes);
  if (slot.record) slot.prompt = pc::HeapBlock::Take(heap, promptText.size() + 1);
  if (slot.prompt && hasPicture) {
    slot.picture = pc::HeapBlock::Take(heap, static_cast<std::size_t>(fieldWidth) + 1);
  }
  if (!slot.record || !slot.prompt || (hasPicture && !slot.picture)) {
    // Given back before the report, so that nothing of the field remains whether the report
    // returns or ends the process.
    slot.Release();
    pc::GotoXY(col, row);
    errors::RaiseError(217, "[SayGet]");
    return;
  }

  // The form settings of the moment go into the new record.
  GetField& field = *slot.record;
  field.Prompt = promptText;
  field.PictureFunction = kNoPictureFunction;
  field.SayColor = console::Unit().NormalColor;
  field.FieldColor = console::Unit().EnhancedColor;
  field.Row = row;
  field.PromptCol = col;
  field.Variable = variable;
  field.Decimals = decimals;
  field.LeftDelimiter = Unit().LeftDelimiter.substr(0, 1);
  field.RightDelimiter = Unit().RightDelimiter.substr(0, 1);
  field.FieldType = fieldType;
  field.Width = 1;
  field.RangeCheck = false;
  CurrentTable().fields.push_back(std::move(slot));
  ++count;
  field.FieldIndex = count;

  ApplyTypeRules(field, width, decimals);
  // In 16 bits: a long prompt far right must not wrap the columns round.
  field.ValueCol = static_cast<uint16_t>(col + promptText.size() + (Unit().LeftDelimiter.empty() ? 0 : 1));
  field.LastCol = static_cast<uint16_t>(field.ValueCol + field.Width - 1);

  PaintGet(field.FieldIndex, PaintStyle::Say);
  // One blank column after the value; beyond the console window the cursor stays.
  if (field.LastCol < 80) pc::GotoXY(field.LastCol + 2, field.Row);
}

void ClearGets() {
  const uint8_t count = CurrentCount();
  if (count == 0) return;
  if (!Unit().ReadUnhighlight) {
    for (uint16_t i = 1; i <= count; ++i) PaintGet(i, PaintStyle::Get);
  }
  // Otherwise what the fields showed stays on the screen as it is.
  ReleaseFields();
}

}  // namespace sayget4
