// Defining fields: SayGet appends one to the current level's table and shows it at once;
// ClearGets discards them all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "pc/heap_owned.h"
#include "sayget4/sayget4.h"

namespace sayget4 {
namespace {

constexpr std::size_t kMaxText = 255;

bool HasPicture(uint8_t fieldType) {
  return fieldType == kDate || fieldType == kTime || fieldType == kReal;
}

// The columns a field's value occupies, decided before anything else of the type rules.
uint8_t WidthOf(uint8_t fieldType, uint8_t width, const FieldVariable& variable) {
  auto orDefault = [width](uint8_t fallback) { return width == 0 ? fallback : width; };
  switch (fieldType) {
    case kLogical:
    case kCharacter:
      return 1;
    case kByte:
      return orDefault(3);
    case kDate:
      return Unit().DateCentury ? 10 : 8;
    case kTime:
      return width == 5 ? 5 : 8;
    case kReal:
      return width;
    case kText: {
      if (width != 0) return width;
      // Width 0: as long as the text is now, at most a whole text.
      const std::string* text = *std::get_if<std::string*>(&variable);
      return static_cast<uint8_t>(std::min(text->size(), kMaxText));
    }
    case kWord:
      return orDefault(5);
    case kInteger:
      return orDefault(6);
    case kShortInt:
      return orDefault(3);
    case kLongInt:
      return orDefault(11);
    default:  // memo
      return 4;
  }
}

void SetRange(GetField& field, std::string low, std::string high) {
  field.RangeCheck = true;
  field.RangeLow = std::move(low);
  field.RangeHigh = std::move(high);
}

// The picture and the range of the type. A range is given only where the width would let the
// user type a value the variable cannot hold.
void ApplyTypeRules(GetField& field, uint8_t width, uint8_t decimals) {
  field.Width = WidthOf(field.FieldType, width, field.Variable);
  const uint8_t w = field.Width;
  switch (field.FieldType) {
    case kByte:
      if (w == 2) SetRange(field, "0", "99");
      if (w >= 3) SetRange(field, "0", "255");
      break;
    case kDate:
      field.Picture = DatePicture(DateStyle, Unit().DateCentury);
      break;
    case kTime:
      field.Decimals = 0;
      field.Picture = TimePicture(w);
      break;
    case kReal: {
      std::string picture = RepeatChar('#', w);
      // The separator only where it falls inside the picture: a width of no more than the
      // decimals leaves a picture of digits alone.
      if (decimals > 0 && w > decimals) picture[static_cast<std::size_t>(w - decimals - 1)] = Unit().DecimalChar;
      field.Picture = std::move(picture);
      break;
    }
    case kWord:
      if (w >= 2 && w <= 4) SetRange(field, "0", RepeatChar('9', w));
      if (w >= 5) SetRange(field, "0", "65535");
      break;
    case kInteger:
      if (w == 5) SetRange(field, "-9999", "32767");
      if (w >= 6) SetRange(field, "-32768", "32767");
      break;
    case kShortInt:
      if (w == 3) SetRange(field, "-99", "127");
      if (w >= 4) SetRange(field, "-128", "127");
      break;
    case kLongInt:
      if (w == 10) SetRange(field, "-999999999", "2147483647");
      if (w >= 11) SetRange(field, "-2147483648", "2147483647");
      break;
    default:
      break;
  }
}

}  // namespace

void SayGet(uint8_t col, uint8_t row, const std::string& prompt, FieldVariable variable,
            uint8_t fieldType, uint8_t width, uint8_t decimals) {
  uint8_t& count = CurrentCount();
  if (count >= kMaxGets) {
    console::SayAt(col, row, "Too many GETs");
    return;
  }
  if (fieldType == kMemo && SGMemoEditor == nullptr) {
    errors::RaiseError(220, "Memo unit not linked into program. [SayGet]");
    return;
  }
  // A type code the unit does not know, or a variable of another kind than the code names,
  // would have the field read and store the wrong number of bytes.
  if (fieldType > kMemo || !VariableFits(variable, fieldType)) {
    errors::RaiseError(220, "[SayGet]");
    return;
  }
  if (console::RowColMode) console::ConvertRowCol(col, row);

  const std::string promptText = prompt.substr(0, kMaxText);
  const uint8_t fieldWidth = WidthOf(fieldType, width, variable);

  // The record, the copy of the prompt and the picture, as the PC charged them.
  pc::Heap& heap = pc::M().heap();
  FieldSlot slot;
  slot.record = pc::HeapOwned<GetField>::Make(heap, kGetFieldBytes);
  if (slot.record) slot.prompt = pc::HeapBlock::Take(heap, promptText.size() + 1);
  if (slot.prompt && HasPicture(fieldType)) {
    slot.picture = pc::HeapBlock::Take(heap, static_cast<std::size_t>(fieldWidth) + 1);
  }
  if (!slot.record || !slot.prompt || (HasPicture(fieldType) && !slot.picture)) {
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
  field.SayColor = console::NormalColor;
  field.FieldColor = console::EnhancedColor;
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
