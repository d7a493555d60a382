/*
 * Checks the conversions between text and typed values, and the rules deciding which characters a
 * field accepts and what it shows. Most tests run a table of inputs through one function. Many
 * results depend on the country, which SetCountry stores in the booted machine's units: it selects
 * the decimal mark, the logical letters and the date style, so it has to be set before the call
 * under test. The FieldText tests build their fields by hand with FieldOf instead of SayGet, so no
 * painting is involved.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/booted.h"
#include "pc/console.h"
#include "sayget4/sayget4.h"

namespace {

using namespace sayget4;

// Country 0 writes decimals with '.', country 5 with ','.
constexpr uint8_t kPoint = 0;
constexpr uint8_t kComma = 5;

class Formatting : public Booted {};

// A count of zero or less gives an empty string, and lengths stop at 255: asking for 300 gives 255
// characters, not the 44 that a byte counter would wrap to.
TEST_F(Formatting, TextPrimitives) {
  EXPECT_EQ(RepeatChar('9', 0), "");
  EXPECT_EQ(RepeatChar('9', -1), "");
  EXPECT_EQ(RepeatChar('#', 3), "###");
  EXPECT_EQ(RepeatChar('*', 255), std::string(255, '*'));
  EXPECT_EQ(RepeatChar('*', 300), std::string(255, '*'));
  EXPECT_EQ(Blanks(-3), "");
  EXPECT_EQ(Blanks(2), "  ");
  EXPECT_EQ(TrimLeading("  a b  "), "a b  ");
  EXPECT_EQ(TrimTrailing("  a b  "), "  a b");
  EXPECT_EQ(TrimLeading("   "), "");
  EXPECT_EQ(TrimTrailing(""), "");
}

// The width is a minimum, so 1234 in three columns comes back whole with four characters.
// INT32_MIN is the edge case because its magnitude does not fit an int32_t, so it cannot simply be
// negated.
TEST_F(Formatting, LongToText) {
  EXPECT_EQ(LongToText(5, 3), "  5");
  EXPECT_EQ(LongToText(-5, 4), "  -5");
  EXPECT_EQ(LongToText(1234, 3), "1234");
  EXPECT_EQ(LongToText(0, 0), "0");
  EXPECT_EQ(LongToText(INT32_MIN, 1), "-2147483648");
}

struct IntegerRow {
  const char* text;
  uint8_t country;
  int16_t value;
};

TEST_F(Formatting, TextToInteger) {
  // Leading blanks, one sign and a '$' are passed over, and reading stops at a blank or the
  // decimal mark, so "12 34" gives 12. The country's thousands separator is skipped: "1,234" is
  // 1234 with '.', but "12,5" is 12 with ','. A second sign or a minus between digits gives 0, and
  // results beyond 16 bits are clamped.
  const IntegerRow rows[] = {
      {"  +12", kPoint, 12},      {"12 34", kPoint, 12},       {"1,234", kPoint, 1234},
      {"1.234", kComma, 1234},    {"12.5", kPoint, 12},        {"12,5", kComma, 12},
      {"-7", kPoint, -7},         {"4-2", kPoint, 0},          {"99999", kPoint, 32767},
      {"-99999", kPoint, -32768}, {"abc", kPoint, 0},          {"", kPoint, 0},
      {"   ", kPoint, 0},         {"-", kPoint, 0},            {"--5", kPoint, 0},
      {"$12", kPoint, 12},        {"+ 12", kPoint, 12},        {"++5", kPoint, 0},
      {"007", kPoint, 7},         {"32767", kPoint, 32767},    {"-32768", kPoint, -32768},
      // A magnitude of 2^31 or more is not a number: 0, not a clamp.
      {"2147483647", kPoint, 32767}, {"2147483648", kPoint, 0}, {"-2147483648", kPoint, 0},
      {"3000000000", kPoint, 0},
  };
  // The same text can mean different numbers in different countries, so the country is set again
  // for each row.
  for (const IntegerRow& r : rows) {
    SetCountry(r.country);
    EXPECT_EQ(TextToInteger(r.text), r.value) << '"' << r.text << "\" country " << int(r.country);
  }
}

struct RealRow {
  const char* text;
  uint8_t country;
  double value;
};

TEST_F(Formatting, TextToReal) {
  // Signs are read more loosely than in TextToInteger: they may repeat, with blanks between, and
  // minuses do not cancel, so " + -- 4" is -4. Separators of thousands are dropped wherever they
  // stand, which makes "3,5" 35 with '.'. A second decimal mark gives 0 with '.', whereas with ','
  // the text before it counts and "1,5,3" is 1.5. There are no exponents: "1e5" stops at 1.
  const RealRow rows[] = {
      {"1,234.50", kPoint, 1234.5}, {".5", kPoint, 0.5},   {"-.5", kPoint, -0.5},
      {"- 3", kPoint, -3},          {"12.", kPoint, 12},   {"1.2.3", kPoint, 0},
      {"$12", kPoint, 12},          {"7-", kPoint, 7},     {"", kPoint, 0},
      {"abc", kPoint, 0},           {"-", kPoint, 0},      {" + -- 4", kPoint, -4},
      {"  12 34", kPoint, 12},      {"1e5", kPoint, 1},    {"3,5", kPoint, 35},
      {"1.234,5", kComma, 1234.5},  {"-,5", kComma, -0.5}, {"1,5,3", kComma, 1.5},
      {",25", kComma, 0.25},        {"12,", kComma, 12},   {"1.5", kComma, 15},
      {"  1234,50", kComma, 1234.5},
  };
  for (const RealRow& r : rows) {
    SetCountry(r.country);
    // Exact comparison works because the expected values, such as 1234.5 and 0.25, have exact
    // binary forms.
    EXPECT_EQ(TextToReal(r.text), r.value) << '"' << r.text << "\" country " << int(r.country);
  }
}

TEST_F(Formatting, TextToLongInt) {
  // Fractions are cut towards zero, so -12.9 gives -12. Out of range values are clamped here, so
  // 3000000000 gives 2147483647 where TextToInteger gives 0.
  const struct {
    const char* text;
    int32_t value;
  } rows[] = {
      {"12.9", 12},        {"-12.9", -12},           {"3000000000", 2147483647},
      {"-3000000000", INT32_MIN}, {"2147483647", 2147483647}, {"", 0}, {"-0.9", 0},
  };
  SetCountry(kPoint);
  for (const auto& r : rows) EXPECT_EQ(TextToLongInt(r.text), r.value) << r.text;
}

struct RealTextRow {
  double value;
  uint8_t width, decimals;
  const char* point;  // with '.'; with ',' the same but for the separator
};

TEST_F(Formatting, RealToTextRoundsHalfAwayFromZero) {
  // 2.5 and 0.125 are exact in binary and so are true ties, which is what makes them fit to show
  // the rounding direction. As in LongToText the width only pads: 123456 in three columns stays
  // whole.
  const RealTextRow rows[] = {
      {1234.5, 9, 2, "  1234.50"},
      {2.5, 3, 0, "  3"},
      {-2.5, 3, 0, " -3"},
      {123456, 3, 0, "123456"},
      {0.125, 5, 2, " 0.13"},
      {-0.125, 6, 2, " -0.13"},
      {-0.004, 5, 2, " 0.00"},  // rounds to zero: no minus sign
      {-0.4, 2, 0, " 0"},
      {1.0 / 3.0, 0, 14, "0.33333333333"},  // more than 11 decimals act as 11
      {12345.6, 9, 0, "    12346"},
      {-1e15, 0, 0, "-1000000000000000"},
  };
  for (const RealTextRow& r : rows) {
    SetCountry(kPoint);
    EXPECT_EQ(RealToText(r.value, r.width, r.decimals), r.point) << r.value;
    SetCountry(kComma);
    std::string comma = r.point;
    // Swapping the mark is the only change needed, because no thousands separators are written in
    // either country.
    for (char& c : comma) c = c == '.' ? ',' : c;
    EXPECT_EQ(RealToText(r.value, r.width, r.decimals), comma) << r.value;
  }
}

TEST_F(Formatting, RealToTextAgreesWithTheConsolesWriteReal) {
  SetCountry(kPoint);
  const double values[] = {1234.5, 2.5, -2.5, 0.125, -0.004, 999999999.0, 1e-7, -1234567.891};
  for (double value : values) {
    for (int decimals : {0, 2, 5}) {
      // The row is cleared before each write, so that characters of an earlier, longer number
      // cannot stand in for ones the console failed to write.
      pc::GotoXY(1, 10);
      pc::ClrEol();
      pc::WriteReal(value, 12, decimals);
      const std::string field = RealToText(value, 12, static_cast<uint8_t>(decimals));
      EXPECT_EQ(rig->RowText(10, 1, static_cast<int>(field.size())), field) << value;
    }
  }
}

// A field of one type bound to a variable, as SayGet leaves it.
GetField FieldOf(uint8_t type, FieldVariable variable, uint8_t width, uint8_t decimals = 0) {
  // Only the variable's address is stored, so the variable must outlive the field. A date's
  // picture is taken from the current date style, so SetCountry has to come before this call; a
  // time's picture follows from its width.
  GetField field;
  field.FieldType = type;
  field.Variable = variable;
  field.Width = width;
  field.Decimals = decimals;
  if (type == kDate) field.Picture = DatePicture(errors::Unit().DateStyle, false);
  if (type == kTime) field.Picture = TimePicture(width);
  return field;
}

TEST_F(Formatting, FieldTextOfEveryType) {
  uint8_t yes = 1, no = 0, byteValue = 200, ch = 'q';
  int8_t shortValue = -5;
  uint16_t word = 65535;
  int16_t integer = 1234, small = -12;
  int32_t longValue = -2000000000;
  double real = 12345.6, money = 1234.5;
  MemoRef memo = 7, noMemo = 0;
  // For partial, the picture 99/99/99 keeps '1' and '2', puts '/' over the '3', keeps the '1' in
  // position 4 and pads with blanks: "12/1 /  ".
  std::string empty, partial = "1231", text = "abc", time = "12:3";
  SetCountry(kPoint);
  // A number that does not fit is starred over its whole width, while text is cut: "abc" in two
  // columns gives "ab". A memo shows in capitals when its reference is not zero.
  const struct {
    GetField field;
    const char* shown;
  } rows[] = {
      {FieldOf(kLogical, &yes, 1), "Y"},
      {FieldOf(kLogical, &no, 1), "N"},
      {FieldOf(kByte, &byteValue, 3), "200"},
      {FieldOf(kByte, &byteValue, 2), "**"},
      {FieldOf(kCharacter, &ch, 1), "q"},
      {FieldOf(kShortInt, &shortValue, 4), "  -5"},
      {FieldOf(kWord, &word, 5), "65535"},
      {FieldOf(kInteger, &integer, 3), "***"},
      {FieldOf(kInteger, &small, 6), "   -12"},
      {FieldOf(kLongInt, &longValue, 11), "-2000000000"},
      {FieldOf(kReal, &real, 9), "    12346"},
      {FieldOf(kReal, &money, 9, 2), "  1234.50"},
      {FieldOf(kReal, &money, 6, 2), "******"},
      {FieldOf(kMemo, &memo, 4), "MEMO"},
      {FieldOf(kMemo, &noMemo, 4), "memo"},
      // Literals overwrite their positions whatever the variable holds there.
      {FieldOf(kDate, &empty, 8), "  /  /  "},
      {FieldOf(kDate, &partial, 8), "12/1 /  "},
      {FieldOf(kTime, &time, 5), "12:3 "},
      {FieldOf(kText, &text, 5), "abc  "},
      {FieldOf(kText, &text, 2), "ab"},
      {FieldOf(kText, &text, 0), ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FieldText(r.field), r.shown) << "type " << int(r.field.FieldType);
  }
}

TEST_F(Formatting, FieldTextFollowsTheCountry) {
  uint8_t yes = 1, no = 0;
  double money = 1234.5;
  // Digits are matched by position, not moved around the literals: the dots of 99.99.99 replace
  // the third and sixth characters, which leaves "31.29.  ".
  std::string date = "311299";
  SetCountry(kComma);
  EXPECT_EQ(FieldText(FieldOf(kLogical, &yes, 1)), "J");
  EXPECT_EQ(FieldText(FieldOf(kLogical, &no, 1)), "N");
  EXPECT_EQ(FieldText(FieldOf(kReal, &money, 9, 2)), "  1234,50");
  EXPECT_EQ(FieldText(FieldOf(kDate, &date, 8)), "31.29.  ");
}

TEST_F(Formatting, ZBlanksAZeroAndAValueTooWide) {
  int16_t zero = 0, wide = 1234, five = 5;
  // Not zero in itself, but it shows as 0.00 with two decimals, and the shown value is what 'Z'
  // goes by.
  double realZero = -0.001;
  uint8_t byteZero = 0;
  // The second field is the too wide one: 1234 in three columns would be "***" without 'Z' and
  // becomes three blanks with it.
  for (GetField field : {FieldOf(kInteger, &zero, 4), FieldOf(kInteger, &wide, 3),
                         FieldOf(kReal, &realZero, 6, 2), FieldOf(kByte, &byteZero, 3)}) {
    field.PictureFunction = 'Z';
    EXPECT_EQ(FieldText(field), Blanks(field.Width)) << "type " << int(field.FieldType);
  }
  GetField shown = FieldOf(kInteger, &five, 3);
  shown.PictureFunction = 'Z';
  EXPECT_EQ(FieldText(shown), "  5");
  // 'Z' is for numbers only: a logical false stays visible.
  uint8_t no = 0;
  GetField logical = FieldOf(kLogical, &no, 1);
  logical.PictureFunction = 'Z';
  EXPECT_EQ(FieldText(logical), "N");
}

TEST_F(Formatting, ARealThatIsNoNumberShowsAsterisks) {
  // None of these has digits to show, so the field is starred whatever its width.
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(FieldText(FieldOf(kReal, &value, 7, 2)), "*******") << value;
  }
}

TEST_F(Formatting, PictureAcceptance) {
  // The comma country makes '#' take ',' and refuse '.', and adds J and R to 'L'. 'Y' does not
  // follow the country: it takes Y and N but refuses J.
  SetCountry(kComma);
  const struct {
    char picture;
    const char* accepts;
    const char* refuses;
  } rows[] = {
      {'9', "09 ", "a-,."},
      {'#', "09 -,", "a.+"},
      {'A', "aZ\x80\x9A\xA0\xA7", "1 \x9B\xA8"},
      {'a', "aZ\x81", "1 "},
      {'L', "FJNRfjnr", "TYty1 "},
      {'Y', "YNyn", "JjT "},
      {'!', "a1 \xFF", ""},
      {'X', "a1 ~", ""},
      {'x', "a1 ~", ""},
      {'/', "", "/09a "},  // a literal takes nothing
  };
  for (const auto& r : rows) {
    // The casts to uint8_t keep codes from 0x80 up positive where char is signed; otherwise they
    // would arrive as negative numbers or wrong codes.
    const auto pic = static_cast<uint8_t>(r.picture);
    for (const char* c = r.accepts; *c != 0; ++c) {
      EXPECT_TRUE(PictureAccepts(pic, static_cast<uint8_t>(*c))) << r.picture << " " << *c;
    }
    for (const char* c = r.refuses; *c != 0; ++c) {
      EXPECT_FALSE(PictureAccepts(pic, static_cast<uint8_t>(*c))) << r.picture << " " << *c;
    }
  }
  // 'A', 'Y' and '!' turn letters into capitals, including accented ones outside ASCII such as
  // 0x84 to 0x8E; 'a', 'X' and '9' leave the character alone.
  EXPECT_EQ(PictureTransform('A', 'a'), 'A');
  EXPECT_EQ(PictureTransform('A', 0x84), 0x8E);
  EXPECT_EQ(PictureTransform('Y', 'n'), 'N');
  EXPECT_EQ(PictureTransform('!', 'q'), 'Q');
  EXPECT_EQ(PictureTransform('a', 'q'), 'q');
  EXPECT_EQ(PictureTransform('X', 'q'), 'q');
  EXPECT_EQ(PictureTransform('9', '5'), '5');
}

TEST_F(Formatting, TheReadsCustomTemplateCharacterTakesItsOwnSet) {
  EXPECT_FALSE(IsTemplateChar('|'));
  // Two sets work together: the first makes '|' a template character at all, the second lists what
  // may be typed at its position.
  Unit().ExtraPictureChars.set('|');
  Unit().CustomPictureSet.set('+');
  Unit().CustomPictureSet.set('*');
  EXPECT_TRUE(IsTemplateChar('|'));
  EXPECT_TRUE(PictureAccepts('|', '+'));
  EXPECT_TRUE(PictureAccepts('|', '*'));
  EXPECT_FALSE(PictureAccepts('|', '1'));
  // With the extra set empty '|' is a plain literal again, as the second loop checks. Case matters
  // too: 'Y' is a template character but 'y' is not.
  Unit().ExtraPictureChars.reset();
  Unit().CustomPictureSet.reset();
  for (char c : std::string("!#9ALXYax")) EXPECT_TRUE(IsTemplateChar(static_cast<uint8_t>(c))) << c;
  for (char c : std::string("/.:-,| y")) EXPECT_FALSE(IsTemplateChar(static_cast<uint8_t>(c))) << c;
}

TEST_F(Formatting, TypeAcceptance) {
  SetCountry(kPoint);
  const struct {
    uint8_t type;
    const char* accepts;
    const char* refuses;
  } rows[] = {
      {kLogical, "FNTYfnty", "JR1 "},
      {kByte, "09 ", "-.a"},
      {kWord, "09 ", "-.a"},
      {kInteger, "09 -", ".a+"},
      {kShortInt, "09 -", ".a"},
      {kLongInt, "09 -", ".a"},
      {kReal, "09 -.", ",a+"},
      {kCharacter, "a1 \xFF", ""},
      {kDate, "a1/", ""},
      {kTime, "a1:", ""},
      {kText, "a1 ", ""},
      {kMemo, "a", ""},
  };
  for (const auto& r : rows) {
    for (const char* c = r.accepts; *c != 0; ++c) {
      EXPECT_TRUE(TypeAccepts(r.type, static_cast<uint8_t>(*c))) << int(r.type) << " " << *c;
    }
    for (const char* c = r.refuses; *c != 0; ++c) {
      EXPECT_FALSE(TypeAccepts(r.type, static_cast<uint8_t>(*c))) << int(r.type) << " " << *c;
    }
  }
  SetCountry(kComma);
  EXPECT_TRUE(TypeAccepts(kReal, ','));
  EXPECT_FALSE(TypeAccepts(kReal, '.'));
  EXPECT_TRUE(TypeAccepts(kLogical, 'J'));
}

TEST_F(Formatting, DateAndTimeLayoutsOfEveryStyle) {
  // Positions count from 1. Only style 1 puts the year first, so only there does a century move
  // the other parts: in 9999.99.99 the month goes from 4 to 6 and the day from 7 to 9. Elsewhere
  // just the number of year digits changes.
  const struct {
    uint8_t style;
    const char* short_;
    const char* century;
    DateLayout shortLayout, centuryLayout;  // month, day, year positions and year digits
  } rows[] = {
      {0, "99/99/99", "99/99/9999", {1, 4, 7, 2}, {1, 4, 7, 4}},
      {1, "99.99.99", "9999.99.99", {4, 7, 1, 2}, {6, 9, 1, 4}},
      {2, "99/99/99", "99/99/9999", {4, 1, 7, 2}, {4, 1, 7, 4}},
      {3, "99-99-99", "99-99-9999", {4, 1, 7, 2}, {4, 1, 7, 4}},
      {4, "99.99.99", "99.99.9999", {4, 1, 7, 2}, {4, 1, 7, 4}},
      {5, "99.99.99", "99.99.9999", {4, 1, 7, 2}, {4, 1, 7, 4}},
      {6, "99.99.99", "99.99.9999", {4, 1, 7, 2}, {4, 1, 7, 4}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(DatePicture(r.style, false), r.short_) << int(r.style);
    EXPECT_EQ(DatePicture(r.style, true), r.century) << int(r.style);
    for (bool century : {false, true}) {
      const DateLayout got = DateLayoutOf(r.style, century);
      const DateLayout& want = century ? r.centuryLayout : r.shortLayout;
      EXPECT_EQ(got.monthPos, want.monthPos) << int(r.style) << century;
      EXPECT_EQ(got.dayPos, want.dayPos) << int(r.style) << century;
      EXPECT_EQ(got.yearPos, want.yearPos) << int(r.style) << century;
      EXPECT_EQ(got.yearDigits, want.yearDigits) << int(r.style) << century;
    }
  }
  EXPECT_EQ(TimePicture(5), "99:99");
  EXPECT_EQ(TimePicture(8), "99:99:99");
  // A width of 0 gets the full form with seconds, the same as 8.
  EXPECT_EQ(TimePicture(0), "99:99:99");
}

TEST_F(Formatting, ClockSecondsTruncatesTheTickCount) {
  // The rig starts at 9:00:00; the tick count there is 589890, which is 32399.98 seconds.
  EXPECT_EQ(ClockSeconds(), 32399);
  host().Advance(1000);
  EXPECT_EQ(ClockSeconds(), 32400);
  // Fifteen hours after nine is midnight; the second already advanced is taken off, and another
  // 100 ms to stay before it. Rounding would give 86400 here, which is no second of the day.
  host().Advance(15ull * 3600 * 1000 - 1000 - 100);  // 23:59:59.9
  EXPECT_EQ(ClockSeconds(), 86399);
}

}  // namespace
