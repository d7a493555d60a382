// The table of field types: one row a type code, and the rules that belong to one type alone
// (its width, picture, shown text and store) beside it.
#include "sayget4/field_types.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

#include "console/console_layer.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"
#include "sayget4/get_table.h"

namespace sayget4 {

namespace {

constexpr std::size_t kMaxText = 255;

// Binds names the variant's alternatives by position.
template <Binds kind, class T>
constexpr bool kBindsAs =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind), FieldVariable>, T*>;
static_assert(kBindsAs<Binds::Byte, uint8_t> && kBindsAs<Binds::SignedByte, int8_t> &&
              kBindsAs<Binds::Word, uint16_t> && kBindsAs<Binds::Integer, int16_t> &&
              kBindsAs<Binds::LongInt, int32_t> && kBindsAs<Binds::Real, double> &&
              kBindsAs<Binds::Text, std::string> && kBindsAs<Binds::Memo, MemoRef>);

// --- the variable ---

// The variable of the alternative T, or nullptr when the field binds another kind.
template <class T>
T* Bound(const FieldVariable& variable) {
  T* const* pointer = std::get_if<T*>(&variable);
  return pointer == nullptr ? nullptr : *pointer;
}

// A number held by the variable; 0 for a variable of another kind.
template <class T>
T NumberOf(const FieldVariable& variable) {
  const T* p = Bound<T>(variable);
  return p == nullptr ? T{} : *p;
}

template <class T>
void Put(const FieldVariable& variable, T value) {
  if (T* target = Bound<T>(variable)) *target = value;
}

template <class T>
T Clamped(long value, long low, long high) {
  return static_cast<T>(std::clamp(value, low, high));
}

// --- widths ---

template <uint8_t N>
uint8_t Fixed(uint8_t, const FieldVariable&) {
  return N;
}

uint8_t Given(uint8_t given, const FieldVariable&) { return given; }

// The width given, or N when it is 0.
template <uint8_t N>
uint8_t GivenOr(uint8_t given, const FieldVariable&) {
  return given == 0 ? N : given;
}

uint8_t DateWidth(uint8_t, const FieldVariable&) { return Unit().DateCentury ? 10 : 8; }

uint8_t TimeWidth(uint8_t given, const FieldVariable&) { return given == 5 ? 5 : 8; }

// Width 0: as long as the text is now, at most a whole text.
uint8_t TextWidth(uint8_t given, const FieldVariable& variable) {
  if (given != 0) return given;
  const std::string* text = Bound<std::string>(variable);
  return text == nullptr ? 0 : static_cast<uint8_t>(std::min(text->size(), kMaxText));
}

// --- pictures ---

std::string DatePictureOf(uint8_t, uint8_t) { return DatePicture(errors::Unit().DateStyle, Unit().DateCentury); }

std::string TimePictureOf(uint8_t width, uint8_t) { return TimePicture(width); }

// Width '#', with DecimalChar where the decimals begin. The separator only where it falls
// inside the picture: a width of no more than the decimals leaves a picture of digits alone.
std::string RealPicture(uint8_t width, uint8_t decimals) {
  std::string picture = RepeatChar('#', width);
  if (decimals > 0 && width > decimals) {
    picture[static_cast<std::size_t>(width - decimals - 1)] = Unit().DecimalChar;
  }
  return picture;
}

// --- shown text ---

std::string ShowLogical(const GetField& field) {
  const FormsState& u = Unit();
  return std::string(1, NumberOf<uint8_t>(field.Variable) != 0 ? u.YesChar : u.NoChar);
}

template <class T>
std::string ShowNumber(const GetField& field) {
  return LongToText(NumberOf<T>(field.Variable), field.Width);
}

std::string ShowCharacter(const GetField& field) {
  return std::string(1, static_cast<char>(NumberOf<uint8_t>(field.Variable)));
}

std::string ShowReal(const GetField& field) {
  const double value = NumberOf<double>(field.Variable);
  // Only a program can put a NaN or an infinity there; it shows as a value too wide.
  return std::isfinite(value) ? RealToText(value, field.Width, field.Decimals)
                              : RepeatChar('*', field.Width);
}

// Dates, times and texts: the variable's text cut or padded to Width, the picture's literals
// over their positions whatever the variable holds there.
std::string ShowText(const GetField& field) {
  const std::string* variable = Bound<std::string>(field.Variable);
  std::string text = variable == nullptr ? std::string() : *variable;
  text.resize(field.Width, ' ');
  if (field.Picture) text = WithLiterals(std::move(text), *field.Picture);
  return text;
}

std::string ShowMemo(const GetField& field) {
  return NumberOf<MemoRef>(field.Variable) != 0 ? "MEMO" : "memo";
}

std::string ShowBlanks(const GetField& field) { return Blanks(field.Width); }

// --- stores ---

// The first character upper-cased: a false letter stores 0, a true letter 1, any other leaves
// the variable as it was.
void StoreLogical(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  if (text.empty()) return;
  const FormsState& u = Unit();
  const uint8_t first = console::UpCaseChar(static_cast<uint8_t>(text.front()));
  if (u.FalseLetters.test(first)) {
    Put<uint8_t>(variable, 0);
  } else if (u.TrueLetters.test(first)) {
    Put<uint8_t>(variable, 1);
  }
}

void StoreByte(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, Clamped<uint8_t>(TextToInteger(text), 0, 255));
}

void StoreShortInt(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, Clamped<int8_t>(TextToLongInt(text), -128, 127));
}

void StoreCharacter(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  if (!text.empty()) Put(variable, static_cast<uint8_t>(text.front()));
}

void StoreInteger(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, TextToInteger(text));
}

// Clamped like every other integer: the paths that store without a range check must not wrap
// 99999 round to 34463.
void StoreWord(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, Clamped<uint16_t>(TextToLongInt(text), 0, 65535));
}

void StoreLongInt(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, TextToLongInt(text));
}

void StoreReal(const FieldVariable& variable, const std::string& text, uint8_t, uint8_t) {
  Put(variable, TextToReal(text));
}

// Exactly Width characters; dates and times keep their separators.
void StoreShownText(const FieldVariable& variable, const std::string& text, uint8_t width, uint8_t) {
  std::string value = text;
  value.resize(std::min<std::size_t>(width, kMaxText), ' ');
  if (std::string* target = Bound<std::string>(variable)) *target = value;
}

// As a date's, but with decimals non-zero the blanks round the text are trimmed.
void StoreText(const FieldVariable& variable, const std::string& text, uint8_t width, uint8_t decimals) {
  std::string value = text;
  value.resize(std::min<std::size_t>(width, kMaxText), ' ');
  if (decimals != 0) value = TrimLeading(TrimTrailing(value));
  if (std::string* target = Bound<std::string>(variable)) *target = value;
}

// A memo's reference is written by the memo editor.
void StoreNothing(const FieldVariable&, const std::string&, uint8_t, uint8_t) {}

// --- the table ---

// The row every code above 11 reads.
constexpr uint8_t kUnknown = kMemo + 1;

// Members a row leaves out keep the defaults of FieldTypeTraits: not a number, no decimals,
// no picture, no range, any character typed, no test when left, filled when some position
// holds a non-blank, a range that lists first characters.
constexpr std::array<FieldTypeTraits, std::size_t{kUnknown} + 1> kTypes = {{
    {.code = kLogical, .binds = Binds::Byte, .width = Fixed<1>,
     .typing = Typing::LogicalChars, .filled = Filled::FirstChar,
     .show = ShowLogical, .store = StoreLogical},
    {.code = kByte, .binds = Binds::Byte, .numeric = true, .width = GivenOr<3>,
     .ranges = {{{2, 2, "0", "99"}, {3, 255, "0", "255"}}},
     .typing = Typing::Digits, .rangeBy = RangeBy::Value,
     .show = ShowNumber<uint8_t>, .store = StoreByte},
    {.code = kCharacter, .binds = Binds::Byte, .width = Fixed<1>,
     .filled = Filled::FirstChar, .rangeMessageHigh = false,
     .show = ShowCharacter, .store = StoreCharacter},
    {.code = kDate, .binds = Binds::Text, .width = DateWidth, .picture = DatePictureOf,
     .leaveTest = LeaveTest::Date, .filled = Filled::Date, .rangeBy = RangeBy::DateNumber,
     .show = ShowText, .store = StoreShownText},
    {.code = kTime, .binds = Binds::Text, .width = TimeWidth, .picture = TimePictureOf,
     .noDecimals = true,
     .leaveTest = LeaveTest::Time, .filled = Filled::Time, .rangeBy = RangeBy::TimeDigits,
     .show = ShowText, .store = StoreShownText},
    {.code = kReal, .binds = Binds::Real, .numeric = true, .decimals = true,
     .width = Given, .picture = RealPicture,
     .typing = Typing::RealDigits, .rangeBy = RangeBy::Value,
     .show = ShowReal, .store = StoreReal},
    {.code = kText, .binds = Binds::Text, .width = TextWidth,
     .show = ShowText, .store = StoreText},
    {.code = kWord, .binds = Binds::Word, .numeric = true, .width = GivenOr<5>,
     .ranges = {{{2, 2, "0", "99"}, {3, 3, "0", "999"}, {4, 4, "0", "9999"}, {5, 255, "0", "65535"}}},
     .typing = Typing::Digits, .rangeBy = RangeBy::Value,
     .show = ShowNumber<uint16_t>, .store = StoreWord},
    {.code = kInteger, .binds = Binds::Integer, .numeric = true, .width = GivenOr<6>,
     .ranges = {{{5, 5, "-9999", "32767"}, {6, 255, "-32768", "32767"}}},
     .typing = Typing::SignedDigits, .rangeBy = RangeBy::Value,
     .show = ShowNumber<int16_t>, .store = StoreInteger},
    {.code = kShortInt, .binds = Binds::SignedByte, .numeric = true, .width = GivenOr<3>,
     .ranges = {{{3, 3, "-99", "127"}, {4, 255, "-128", "127"}}},
     .typing = Typing::SignedDigits, .rangeBy = RangeBy::Value,
     .show = ShowNumber<int8_t>, .store = StoreShortInt},
    {.code = kLongInt, .binds = Binds::LongInt, .numeric = true, .width = GivenOr<11>,
     .ranges = {{{10, 10, "-999999999", "2147483647"}, {11, 255, "-2147483648", "2147483647"}}},
     .typing = Typing::SignedDigits, .rangeBy = RangeBy::Value,
     .show = ShowNumber<int32_t>, .store = StoreLongInt},
    {.code = kMemo, .binds = Binds::Memo, .memo = true, .width = Fixed<4>,
     .filled = Filled::Always,
     .show = ShowMemo, .store = StoreNothing},
    // Any code above 11: SayGet refuses it, so only a record made by hand carries one.
    {.code = kUnknown, .width = Fixed<4>, .show = ShowBlanks, .store = StoreNothing},
}};

constexpr bool EveryRowWhole() {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    const FieldTypeTraits& row = kTypes[i];
    if (row.code != i || row.width == nullptr || row.show == nullptr || row.store == nullptr) return false;
  }
  return true;
}
static_assert(EveryRowWhole(), "one row a type code, in the codes' order, each with its width, text and store");

}  // namespace

const FieldTypeTraits& TypeTraits(uint8_t fieldType) {
  return kTypes[std::min<std::size_t>(fieldType, kUnknown)];
}

const RangeBand* RangeFor(const FieldTypeTraits& type, uint8_t width) {
  for (const RangeBand& band : type.ranges) {
    if (!band.low.empty() && width >= band.fromWidth && width <= band.toWidth) return &band;
  }
  return nullptr;
}

}  // namespace sayget4
