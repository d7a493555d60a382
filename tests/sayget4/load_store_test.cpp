/*
 * Checks the conversion between a field's variable and the text being edited: LoadField formats
 * the variable into EditText and LoadedText, and StoreField turns the edited text back into a
 * value. Most tests load a field, overwrite EditText and store, then look at the variable. A
 * number whose text is still the loaded one keeps its exact value, even where the text could not
 * show it. Texts are written back in any case, and a memo's reference is left to the memo editor.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sayget4/editor_fixture.h"
#include "sayget4/load_store.h"

namespace {

using namespace sayget4;

class LoadStore : public EditorFixture {
 protected:
  // The pointer kind has to match how the field type is stored. Logical, byte and character share
  // one byte; text, date and time fall through to the string.
  FieldVariable VariableFor(uint8_t type) {
    switch (type) {
      case kLogical: case kByte: case kCharacter: return &byteVar;
      case kShortInt: return &shortVar;
      case kWord: return &wordVar;
      case kInteger: return &intVar;
      case kLongInt: return &longVar;
      case kReal: return &realVar;
      case kMemo: return &memoVar;
      default: return &textVar;
    }
  }
  // Reads back the variable that VariableFor bound. A double holds each of these integer types
  // exactly, so the tests can compare with plain equality. Types kept in the string or the memo
  // must not be asked for here, since they would get realVar.
  double Number(uint8_t type) const {
    switch (type) {
      case kLogical: case kByte: case kCharacter: return byteVar;
      case kShortInt: return shortVar;
      case kWord: return wordVar;
      case kInteger: return intVar;
      case kLongInt: return longVar;
      default: return realVar;
    }
  }
  // Defines the field over its variable holding `initial` and loads it as EditField does.
  void Load(uint8_t type, uint8_t width, uint8_t decimals, double initial,
            uint8_t pictureFunction = kNoPictureFunction) {
    const auto whole = static_cast<int64_t>(initial);  // only the bound kind's value matters
    byteVar = static_cast<uint8_t>(whole);
    shortVar = static_cast<int8_t>(whole);
    wordVar = static_cast<uint16_t>(whole);
    intVar = static_cast<int16_t>(whole);
    longVar = static_cast<int32_t>(whole);
    // The real takes the value before it is cut to whole, because the tests need its fraction, as
    // in 1.23456.
    realVar = initial;
    Define(VariableFor(type), type, width, decimals);
    field->PictureFunction = pictureFunction;
    // The picture function was put on the field after Define, so the editor is bound again before
    // it formats the value.
    Rebind();
    LoadField(editor);
  }

  uint8_t byteVar = 0;
  int8_t shortVar = 0;
  uint16_t wordVar = 0;
  int16_t intVar = 0;
  int32_t longVar = 0;
  double realVar = 0;
  std::string textVar;
  MemoRef memoVar = 0;
};

struct NumberCase {
  const char* name;
  uint8_t type, width, decimals;
  std::string text;
  double stored;
};

TEST_F(LoadStore, NumbersAreClampedToTheirType) {
  // Values beyond the type stop at its nearest end instead of wrapping: 99999 in a word gives
  // 65535, where cutting it to 16 bits would give 34463. A fraction is dropped toward zero, so
  // -12.9 becomes -12, and text that is no number stores 0.
  const std::vector<NumberCase> cases = {
      {"byte above", kByte, 3, 0, "300", 255},
      {"byte below", kByte, 3, 0, " -5", 0},
      {"byte", kByte, 3, 0, " 42", 42},
      {"byte from no number", kByte, 3, 0, "abc", 0},
      {"short integer below", kShortInt, 4, 0, "-200", -128},
      {"short integer above", kShortInt, 4, 0, " 200", 127},
      {"short integer", kShortInt, 4, 0, "  -5", -5},
      {"integer above", kInteger, 6, 0, " 99999", 32767},
      {"integer below", kInteger, 6, 0, "-99999", -32768},
      {"integer", kInteger, 6, 0, "   -12", -12},
      {"word above does not wrap", kWord, 5, 0, "99999", 65535},
      {"word far above", kWord, 11, 0, "  300000000", 65535},
      {"word below", kWord, 5, 0, "   -1", 0},
      {"word at the top", kWord, 5, 0, "65535", 65535},
      {"long integer above", kLongInt, 11, 0, " 3000000000", 2147483647},
      {"long integer below", kLongInt, 11, 0, "-3000000000", -2147483648.0},
      {"long integer cut toward zero", kLongInt, 11, 0, "      -12.9", -12},
      {"real", kReal, 8, 2, "   12.50", 12.5},
      {"negative real", kReal, 8, 2, "   -1.25", -1.25},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The field starts at 7, which no case expects as its result, so a store that did nothing
    // would be noticed.
    Load(c.type, c.width, c.decimals, 7);
    editor.EditText = c.text;
    StoreField(editor);
    EXPECT_EQ(Number(c.type), c.stored);
  }
}

struct LogicalCase {
  uint8_t country;
  std::string text;
  uint8_t before, after;
};

TEST_F(LoadStore, LogicalLettersOfTheCountry) {
  // The starting value is the opposite of the one expected, or 5 where the letter is not known in
  // that country and the variable must stay as it was. A blank stores 0. Case does not matter, and
  // the letters depend on the country: 'S' is true in 3 but unknown in 0.
  const std::vector<LogicalCase> cases = {
      {0, "T", 0, 1}, {0, "Y", 0, 1}, {0, "t", 0, 1}, {0, "y", 0, 1}, {0, "F", 1, 0},
      {0, "N", 1, 0}, {0, "n", 1, 0}, {0, " ", 1, 0}, {0, "x", 5, 5}, {0, "S", 5, 5},
      {3, "S", 0, 1}, {3, "v", 0, 1}, {3, "I", 1, 0}, {3, "T", 5, 5}, {5, "J", 0, 1},
      {5, "r", 0, 1}, {5, "F", 1, 0},
  };
  for (const LogicalCase& c : cases) {
    SCOPED_TRACE(c.text + " in country " + std::to_string(c.country));
    SetCountry(c.country);
    Load(kLogical, 1, 0, c.before);
    editor.EditText = c.text;
    StoreField(editor);
    EXPECT_EQ(byteVar, c.after);
  }
}

struct TextCase {
  const char* name;
  uint8_t type, width, decimals;
  std::string text, stored;
  bool century = false;
};

TEST_F(LoadStore, TextsDatesAndTimesStoreTheirWidth) {
  // For a text, decimals other than 0 mean that blanks are trimmed at both ends, so " ab  " is
  // stored as "ab". With 0 the blanks are part of the value.
  const std::vector<TextCase> cases = {
      {"trailing blanks kept", kText, 5, 0, "ab   ", "ab   "},
      {"trimmed with decimals", kText, 5, 1, " ab  ", "ab"},
      {"a longer text is cut to the field", kText, 5, 0, "abcdefg", "abcde"},
      {"a text of no width", kText, 0, 0, "", ""},
      {"a date with its slashes", kDate, 8, 0, "12/31/96", "12/31/96"},
      {"a date with a century", kDate, 10, 0, "12/31/1996", "12/31/1996", true},
      {"a time", kTime, 8, 0, "10:30:00", "10:30:00"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    Unit().DateCentury = c.century;
    // The string starts full of 'q', so characters that the store failed to write would show up in
    // the comparison.
    textVar = std::string(c.width, 'q');
    Define(&textVar, c.type, c.width, c.decimals);
    // What is stored depends on the field's width, so the case is worth running only if Define
    // kept the width asked for, such as 10 for a date with a century.
    ASSERT_EQ(field->Width, c.width);
    editor.EditText = c.text;
    StoreField(editor);
    EXPECT_EQ(textVar, c.stored);
  }
  Unit().DateCentury = false;
}

TEST_F(LoadStore, CharactersAndMemos) {
  Load(kCharacter, 1, 0, 'a');
  editor.EditText = "x";
  StoreField(editor);
  EXPECT_EQ(byteVar, 'x');

  errors::Unit().SGMemoEditor = [](uint32_t&, std::string_view) {};
  memoVar = 9;
  Define(&memoVar, kMemo, 4);
  LoadField(editor);
  EXPECT_EQ(editor.EditText, "MEMO");
  // The text now differs from the loaded "MEMO", so the reference is not kept merely because
  // nothing was edited.
  editor.EditText = "memo";
  StoreField(editor);
  EXPECT_EQ(memoVar, 9u) << "the memo editor writes the reference";
}

struct PassCase {
  const char* name;
  uint8_t type, width, decimals, pictureFunction;
  double initial;
  std::string loaded;
  std::string edited;  // empty: left as loaded
  double stored;
};

TEST_F(LoadStore, ANumberLeftAsLoadedPassesThrough) {
  // Reading "***" back as a number would destroy the 1234 behind it, and "    1.23" would cost a
  // real its further digits. Once the text is edited the protection ends: " 12" replaces 1234 by
  // 12.
  const std::vector<PassCase> cases = {
      {"too wide for its field", kInteger, 3, 0, kNoPictureFunction, 1234, "***", "", 1234},
      {"too wide, then edited", kInteger, 3, 0, kNoPictureFunction, 1234, "***", " 12", 12},
      {"a short integer", kShortInt, 3, 0, kNoPictureFunction, -5, " -5", "", -5},
      {"a real keeps its digits", kReal, 8, 2, kNoPictureFunction, 1.23456, "    1.23", "",
       1.23456},
      {"a real too wide", kReal, 5, 2, kNoPictureFunction, 12345, "**.**", "", 12345},
      {"hidden by Z", kLongInt, 3, 0, 'Z', 1234, "   ", "", 1234},
      {"a zero hidden by Z, then typed", kByte, 3, 0, 'Z', 0, "   ", "  5", 5},
      {"a word too wide", kWord, 2, 0, kNoPictureFunction, 500, "**", "", 500},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.type, c.width, c.decimals, c.initial, c.pictureFunction);
    EXPECT_EQ(editor.EditText, c.loaded);
    EXPECT_EQ(editor.LoadedText, c.loaded);
    if (!c.edited.empty()) editor.EditText = c.edited;
    StoreField(editor);
    EXPECT_EQ(Number(c.type), c.stored);
  }
}

// Loading "ab" into a field of width 4 pads it, and the padded text is stored although nobody
// typed. The rule for numbers left as loaded would have kept "ab".
TEST_F(LoadStore, TextsAndLogicalsStoreEvenWhenUnchanged) {
  textVar = "ab";
  Define(&textVar, kText, 4);
  LoadField(editor);
  StoreField(editor);
  EXPECT_EQ(textVar, "ab  ") << "the text is taken with the field's width";
}

TEST_F(LoadStore, LoadPaintsInTheEditColourAndUndoes) {
  intVar = 42;
  Define(&intVar, kInteger, 4, 0, 30, 7);
  Mark();
  LoadField(editor);
  EXPECT_EQ(editor.EditText, "  42");
  EXPECT_EQ(Cells(), "  42");

  editor.EditText = "  99";  // edited, then Ctrl-U
  // Marks the cells again, so that the text seen below must come from the second load. That load
  // can undo the edit because nothing was stored and the variable still holds 42.
  Mark();
  LoadField(editor);
  EXPECT_EQ(editor.EditText, "  42");
  EXPECT_EQ(Cells(), "  42");
  EXPECT_EQ(intVar, 42);
}

// 12345 with two decimals needs eight places and the field has five. The digits turn into
// asterisks, but the separator keeps its place and follows the country.
TEST_F(LoadStore, ARealsSeparatorStandsOverAsterisks) {
  for (uint8_t country : {uint8_t{0}, uint8_t{5}}) {
    SetCountry(country);
    Load(kReal, 5, 2, 12345);
    EXPECT_EQ(editor.EditText, std::string("**") + Unit().DecimalChar + "**");
  }
}

}  // namespace
