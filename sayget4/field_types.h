// The field types in one table: for every type code, what its variable is, how SayGet sizes it
// and which picture and range it gets, how its value shows and stores, what may be typed in it
// and which checks it meets when it is left. Every operation of the unit asks this table and
// names no type code of its own, so a type's rule is changed in field_types.cpp alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sayget4 {

// Field type codes.
enum FieldTypeCode : uint8_t {
  kLogical = 0,
  kByte = 1,
  kCharacter = 2,
  kDate = 3,
  kTime = 4,
  kReal = 5,
  kText = 6,
  kWord = 7,
  kInteger = 8,
  kShortInt = 9,
  kLongInt = 10,
  kMemo = 11,
};

// The 4-byte memo reference a memo field binds; 0 is an empty memo.
using MemoRef = uint32_t;

// The caller's variable, bound by its own type so that a field can never store more bytes than
// the variable holds. Which alternative goes with which type code is the table's `binds`.
using FieldVariable = std::variant<std::monostate, uint8_t*, int8_t*, uint16_t*, int16_t*, int32_t*,
                                   double*, std::string*, MemoRef*>;

// The alternative of FieldVariable a type binds, by its position in the variant.
enum class Binds : uint8_t {
  Nothing = 0,  // no variable fits (a code above 11)
  Byte = 1,     // uint8_t
  SignedByte,   // int8_t
  Word,         // uint16_t
  Integer,      // int16_t
  LongInt,      // int32_t
  Real,         // double
  Text,         // std::string, at most 255 characters
  Memo,         // MemoRef
};

// What the type itself lets be typed; a picture position may refuse more.
enum class Typing : uint8_t {
  Any,           // no rule of its own
  LogicalChars,  // the country's LogicalChars
  Digits,        // '0'-'9' and blank
  SignedDigits,  // ... and '-'
  RealDigits,    // ... and '-' and DecimalChar
};

// The test a field is put to when it is left and need not be filled.
enum class LeaveTest : uint8_t { None, Date, Time };

// What MustFill asks of the text.
enum class Filled : uint8_t {
  FirstChar,      // the first character is not a blank
  NonBlankCount,  // some position that is not a picture literal holds a non-blank
  Date,           // a valid date with no blank
  Time,           // a valid time (blanks become zeros first) with no blank
  Always,
};

// How the text is compared with RangeLow .. RangeHigh.
enum class RangeBy : uint8_t {
  Value,        // TextToReal of the three texts
  DateNumber,   // the dates as numbers, year first
  TimeDigits,   // the times' digit pairs as one number
  FirstCharIn,  // the text's first character occurs in RangeLow
};

// A range SayGet gives to the fields whose width lies in fromWidth .. toWidth.
struct RangeBand {
  uint8_t fromWidth = 0;
  uint8_t toWidth = 0;
  std::string_view low;  // empty: an unused band
  std::string_view high;
};

struct GetField;

// One row of the table; a member a row leaves out has the value given here.
struct FieldTypeTraits {
  uint8_t code = 0;
  Binds binds = Binds::Nothing;
  // A number: Enter re-formats an edited text, a text stored as it was loaded leaves the
  // variable alone, and 'Z' shows a zero as blanks.
  bool numeric = false;
  // Has digits after a DecimalChar: the picture and the loaded text carry the separator, and
  // the editor aligns on it and places the separator and the minus sign by its rules.
  bool decimals = false;
  // Edited by the memo editor (Ctrl-Home), not by typing; SayGet needs SGMemoEditor for it.
  bool memo = false;
  // SayGet's Width from the width argument (and, for texts, the variable).
  uint8_t (*width)(uint8_t given, const FieldVariable& variable) = nullptr;
  // SayGet's Picture from Width and the decimals argument; nullptr: the type has none.
  std::string (*picture)(uint8_t width, uint8_t decimals) = nullptr;
  // SayGet's range, by width; a width in no band gets no range check.
  std::array<RangeBand, 4> ranges{};
  // SayGet sets Decimals to 0 whatever the caller gave.
  bool noDecimals = false;
  Typing typing = Typing::Any;
  LeaveTest leaveTest = LeaveTest::None;
  Filled filled = Filled::NonBlankCount;
  RangeBy rangeBy = RangeBy::FirstCharIn;
  // The range message shows " to " RangeHigh after RangeLow.
  bool rangeMessageHigh = true;
  // The variable's value as text (before the overflow and 'Z' rules of FieldText).
  std::string (*show)(const GetField& field) = nullptr;
  // The edited text back into the variable; width and decimals are the field's.
  void (*store)(const FieldVariable& variable, const std::string& text, uint8_t width,
                uint8_t decimals) = nullptr;
};

// The row of a type code; every code above 11 reads as one type that binds nothing.
const FieldTypeTraits& TypeTraits(uint8_t fieldType);

// The range SayGet gives a field of the type and width; nullptr: none.
const RangeBand* RangeFor(const FieldTypeTraits& type, uint8_t width);

}  // namespace sayget4
