/*
 * Runs the checks made when an editor leaves a field (date, time, filled, range) and the message
 * shown for a value out of range. Most tests bind a field to a fixture variable with Define, put
 * the text in with SetText and then call the check on the editor; the date and time checks are
 * also called on plain strings. Date style, century, message row and message switch are shared
 * settings reached through the Unit() calls, so they are set before the check that depends on
 * them. The message tests fill a screen row, let the message overwrite it and compare the row cell
 * by cell afterwards.
 */
#include <array>
#include <string>
#include <vector>

#include "tests/sayget4/editor_fixture.h"
#include "pc/console.h"
#include "sayget4/leave_checks.h"

namespace {

using namespace sayget4;

// The variables are fixture members because Define takes their address: they have to outlive the
// field that is bound to them. The type of the variable must suit the field type, which is why
// there is one for each kind of storage used here.
class LeaveChecks : public EditorFixture {
 protected:
  std::string textVar;
  uint8_t byteVar = 0;
  int16_t intVar = 0;
  double realVar = 0;
  MemoRef memoVar = 0;
};

struct DateCase {
  uint8_t style;
  bool century;
  std::string text;
  bool valid;
};

TEST_F(LeaveChecks, DatesInEveryStyle) {
  // A year of 00 counts as a leap year when two digits are shown, while 1900 written out does not.
  // One blank within a pair is accepted and the date is still checked: "02/29/4 " passes and
  // "02/29/9 " fails, whether the year is read as 4 or 40, 9 or 90. A part that is wholly blank is
  // refused unless the whole date is blank.
  const std::vector<DateCase> cases = {
      {0, false, "02/29/96", true},   {0, false, "02/29/97", false},
      {0, false, "02/29/00", true},   {0, false, "04/31/96", false},
      {0, false, "13/01/96", false},  {0, false, "00/10/96", false},
      {0, false, "12/00/96", false},  {0, false, "12/32/96", false},
      {0, false, "02/30/96", false},  {0, false, "11/30/96", true},
      {0, false, "11/31/96", false},  {0, false, "12/31/96", true},
      {0, false, "  /  /  ", true},   {0, false, "1 /15/96", true},
      {0, false, "12/  /96", false},  {0, false, "  /15/96", false},
      {0, false, "12/10/  ", false},  {0, false, "02/29/9 ", false},
      {0, false, "02/28/9 ", true},   {0, false, "02/29/4 ", true},
      {0, true, "02/29/1900", false}, {0, true, "02/29/2000", true},
      {0, true, "12/31/1996", true},  {0, true, "  /  /    ", true},
      {1, false, "96.02.29", true},   {1, false, "97.02.29", false},
      {1, false, "96.13.01", false},  {1, true, "1996.12.31", true},
      {1, true, "1997.02.29", false}, {2, false, "29/02/96", true},
      {2, false, "31/04/96", false},  {2, false, "31/12/96", true},
      {2, true, "29/02/2000", true},  {3, false, "31-12-96", true},
      {3, false, "31-13-96", false},  {4, false, "29.02.97", false},
      {5, false, "15.13.96", false},  {6, false, "30.06.96", true},
      {6, true, "31.06.1996", false},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text + " in style " + std::to_string(c.style));
    // The expected count is 0 or 1 for one date, so tones left by the date before must go first.
    rig->host.tones.clear();
    errors::Unit().DateStyle = c.style;
    Unit().DateCentury = c.century;
    EXPECT_EQ(DateTest(c.text), c.valid);
    EXPECT_EQ(Bells(), c.valid ? 0 : 1) << "the bell rings at an invalid date only";
  }
  // The last case leaves the century on, so two-digit years are put back.
  Unit().DateCentury = false;
}

// The digits are reordered to year, month, day whatever the style, so that comparing two numbers
// compares the dates: 1996 * 10000 + 12 * 100 + 31 = 19961231. The width tells a four-digit year
// (10) from a two-digit one (8).
TEST_F(LeaveChecks, DatesAsNumbersYearFirst) {
  errors::Unit().DateStyle = 0;
  EXPECT_EQ(DateToNumber("12/31/1996", 10), 19961231.0);
  EXPECT_EQ(DateToNumber("12/31/96", 8), 961231.0);
  errors::Unit().DateStyle = 1;
  EXPECT_EQ(DateToNumber("1996.12.31", 10), 19961231.0);
  errors::Unit().DateStyle = 4;
  EXPECT_EQ(DateToNumber("31.12.96", 8), 961231.0);
}

struct TimeCase {
  std::string text;
  uint8_t decimals;
  std::string after;
  bool valid;
};

TEST_F(LeaveChecks, TimesFillBlanksWithZeros) {
  // With two parts, 75:30 fails at 0 decimals and passes at 1, so the decimals lift the limit on
  // the first part but the last part is still held below 60. With three parts the first one may go
  // up to 99. Blanks become zeros in place: "1 " turns into 10, but " 1" into 01.
  const std::vector<TimeCase> cases = {
      {"1 :3 ", 0, "10:30", true},       {"  :  ", 0, "00:00", true},
      {"12:60", 0, "12:60", false},      {"75:30", 0, "75:30", false},
      {"75:30", 1, "75:30", true},       {"59:59", 0, "59:59", true},
      {"24:00:00", 0, "24:00:00", true}, {"99:59:59", 0, "99:59:59", true},
      {"12:00:60", 0, "12:00:60", false}, {"12:61:00", 0, "12:61:00", false},
      {" 1: 2: 3", 0, "01:02:03", true},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // TimeTest writes the filled text back into its argument, so it gets a copy of the constant
    // case.
    std::string text = c.text;
    EXPECT_EQ(TimeTest(text, c.decimals), c.valid);
    EXPECT_EQ(text, c.after);
  }
  // Unlike DateTest, this check is silent even for an invalid time. The tones are not cleared in
  // the loop, so one look at the end covers all cases.
  EXPECT_EQ(Bells(), 0);
}

TEST_F(LeaveChecks, TimeTestRepaintsOnlyWhenItFilledBlanks) {
  textVar = "     ";
  Define(&textVar, kTime, 5);
  SetText("1 :3 ", 1);
  Mark();
  EXPECT_TRUE(TimeTest(editor));
  EXPECT_EQ(editor.EditText, "10:30");
  EXPECT_EQ(Cells(), "10:30");
  // The text has no blanks left by now, so the second call has nothing to fill. Cells not painted
  // since Mark read as '~', which shows that the field was left alone.
  Mark();
  EXPECT_TRUE(TimeTest(editor));
  EXPECT_EQ(Cells(), "~~~~~");
}

struct FilledCase {
  const char* name;
  uint8_t type, width, decimals;
  std::string text;
  bool filled;
};

TEST_F(LeaveChecks, FilledTestByType) {
  errors::Unit().SGMemoEditor = [](uint32_t&, std::string_view) {};
  // Filled is about characters, not value: a zero counts, a lone decimal separator does not. A
  // date must be complete and valid, so "1 /31/96" is not filled although DateTest lets a single
  // blank pass. A time is more lenient: "1 :3 " counts, being the text that TimeTest completes to
  // 10:30.
  const std::vector<FilledCase> cases = {
      {"a zero real", kReal, 8, 2, "    0.00", true},
      {"a real's separator alone", kReal, 8, 2, "     .  ", false},
      {"a blank logical", kLogical, 1, 0, " ", false},
      {"a logical", kLogical, 1, 0, "N", true},
      {"a blank character", kCharacter, 1, 0, " ", false},
      {"a blank text", kText, 3, 0, "   ", false},
      {"a text", kText, 3, 0, " a ", true},
      {"an integer zero", kInteger, 6, 0, "     0", true},
      {"a blank integer", kInteger, 6, 0, "      ", false},
      {"an empty date", kDate, 8, 0, "  /  /  ", false},
      {"a date", kDate, 8, 0, "12/31/96", true},
      {"a date with a blank", kDate, 8, 0, "1 /31/96", false},
      {"an invalid date", kDate, 8, 0, "02/30/96", false},
      {"a time with blanks", kTime, 5, 0, "1 :3 ", true},
      {"an invalid time", kTime, 5, 0, "12:60", false},
      {"a memo", kMemo, 4, 0, "memo", true},
  };
  for (const FilledCase& c : cases) {
    SCOPED_TRACE(c.name);
    textVar = std::string(c.width, ' ');
    // Text, date and time fields share the string, already sized to the field. The other types
    // need a variable of their own storage and replace this default.
    FieldVariable variable = &textVar;
    if (c.type == kLogical || c.type == kCharacter) variable = &byteVar;
    if (c.type == kInteger) variable = &intVar;
    if (c.type == kReal) variable = &realVar;
    if (c.type == kMemo) variable = &memoVar;
    Define(variable, c.type, c.width, c.decimals);
    SetText(c.text, 1);
    EXPECT_EQ(FilledTest(editor), c.filled);
  }
}

struct RangeCase {
  const char* name;
  uint8_t type, width;
  std::string low, high, text;
  bool inRange;
};

TEST_F(LeaveChecks, RangeTestByType) {
  // For numbers, dates and times the two strings are inclusive ends. For characters, logicals and
  // texts the low string is a list of allowed first characters and the high one plays no part:
  // "xyz" fails against "abc" even with "zzz" as the high end, and "cab" passes because 'c' is
  // listed.
  const std::vector<RangeCase> cases = {
      {"byte above", kByte, 3, "0", "255", "300", false},
      {"byte at the top", kByte, 3, "0", "255", "255", true},
      {"integer at the bottom", kInteger, 6, "-32768", "32767", "-32768", true},
      {"integer below", kInteger, 6, "-99", "32767", "  -100", false},
      {"real inside", kReal, 8, "0", "12.5", "   12.50", true},
      {"real just above", kReal, 8, "0", "12.5", "   12.51", false},
      {"date inside", kDate, 8, "01/01/96", "12/31/96", "12/31/96", true},
      {"date after", kDate, 8, "01/01/96", "12/31/96", "01/01/97", false},
      {"time inside", kTime, 5, "08:00", "17:00", "10:30", true},
      {"time after", kTime, 5, "08:00", "17:00", "18:00", false},
      {"time with seconds after", kTime, 8, "00:00:00", "12:00:00", "12:00:01", false},
      {"character listed", kCharacter, 1, "ABC", "", "A", true},
      {"character not listed", kCharacter, 1, "ABC", "", "D", false},
      {"logical listed", kLogical, 1, "YN", "", "Y", true},
      {"text by its first character", kText, 3, "abc", "zzz", "xyz", false},
      {"text listed", kText, 3, "abc", "", "cab", true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    textVar = std::string(c.width, ' ');
    FieldVariable variable = &textVar;
    if (c.type == kLogical || c.type == kCharacter || c.type == kByte) variable = &byteVar;
    if (c.type == kInteger) variable = &intVar;
    if (c.type == kReal) variable = &realVar;
    Define(variable, c.type, c.width);
    field->RangeCheck = true;
    field->RangeLow = c.low;
    field->RangeHigh = c.high;
    SetText(c.text, 1);
    EXPECT_EQ(RangeTest(editor), c.inRange);
  }
}

// At width 0 there is no first character to look up in the list.
TEST_F(LeaveChecks, RangeTestOnATextOfNoWidth) {
  textVar.clear();
  Define(&textVar, kText, 0);
  field->RangeLow = "abc";
  EXPECT_TRUE(RangeTest(editor)) << "nothing to test, and the field must stay leavable";
}

class RangeMessages : public LeaveChecks {
 protected:
  // A row of different characters and colours, to see that it comes back cell for cell.
  void FillRow(uint16_t row) {
    // Letters repeat after 26 columns, but the colour is the column number, so no two cells are
    // equal: columns 1 and 27 both hold 'B', in colours 1 and 27.
    for (uint16_t col = 1; col <= 80; ++col) {
      const std::string cell(1, static_cast<char>('A' + col % 26));
      console::WriteString(cell, row, col, static_cast<uint8_t>(col));
    }
    console::RefreshScreen();
  }
  // Packs a cell as the display stores it, character in the low byte and attribute in the high
  // byte: 'Z' in colour 0x07 gives 0x075A.
  std::array<uint16_t, 80> Row(uint16_t row) const {
    std::array<uint16_t, 80> cells{};
    for (int col = 1; col <= 80; ++col) {
      cells[static_cast<std::size_t>(col - 1)] =
          static_cast<uint16_t>(rig->CharAt(row, col) | rig->AttrAt(row, col) << 8);
    }
    return cells;
  }
  // The message as it stands while the key is awaited: with no key in the script the wait
  // gives up and leaves it on the screen.
  void ShowWithoutKey() { EXPECT_THROW(RangeMessage(*field), pc::headless::ScriptExhausted); }
  // The text starts at column 19, leaving 18 blanks before it and 62 columns for itself and the
  // blanks after it, so it may not be longer than 62. For the 30 characters of "Range = ABC
  // Press any key..." the cursor ends at column 49 and 32 blanks follow.
  void ExpectMessage(uint16_t row, const std::string& text) {
    EXPECT_EQ(rig->RowText(row, 19, static_cast<int>(text.size())), text);
    EXPECT_EQ(rig->RowText(row, 1, 18), std::string(18, ' '));
    EXPECT_EQ(rig->RowText(row, 19 + static_cast<int>(text.size())),
              std::string(62 - text.size(), ' '));
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(rig->AttrAt(row, col), console::Unit().NormalColor) << col;
    EXPECT_EQ(pc::WhereX(), 19 + static_cast<int>(text.size()));
    EXPECT_EQ(pc::WhereY(), row);
  }
};

TEST_F(RangeMessages, ACharacterFieldShowsItsList) {
  console::SetColors(14, 1, 0, 7);
  Define(&byteVar, kCharacter, 1, 0, 10, 5);
  field->RangeLow = "ABC";
  FillRow(1);
  ShowWithoutKey();
  ExpectMessage(1, "Range = ABC   Press any key...");
}

TEST_F(RangeMessages, ANumberShowsBothEndsAndTheRowComesBack) {
  intVar = 300;
  Define(&intVar, kInteger, 5, 0, 10, 5);
  field->RangeLow = "0";
  field->RangeHigh = "255";
  FillRow(1);
  const auto before = Row(1);
  ShowWithoutKey();
  ExpectMessage(1, "Range = 0 to 255   Press any key...");

  // The message from the wait that gave up still covers the row, so the pattern is painted again
  // before the restoring is compared with it.
  FillRow(1);
  rig->host.Text("xyz");  // one key and its type-ahead
  // The pause separates the two groups in time: 'x' ends the wait, 'y' and 'z' are already there
  // and are dropped, and 'q' arrives after that.
  rig->host.Pause(100);
  rig->host.Text("q");
  RangeMessage(*field);
  EXPECT_EQ(Row(1), before);
  EXPECT_FALSE(pc::KeyPressed()) << "the type-ahead is thrown away";
  EXPECT_EQ(pc::ReadKey(), 'q') << "a key typed later is kept";
}

TEST_F(RangeMessages, TheRowFollowsMessageRowWithinTheScreen) {
  struct RowCase {
    bool rowColMode;
    uint8_t messageRow;
    uint16_t row;
  };
  // With RowColMode on, rows count from 0 and one is added. The result is then held to 1 through
  // 25. A setting of 255 tests that adding one does not wrap round to the top of the screen.
  const std::vector<RowCase> cases = {
      {false, 1, 1}, {false, 0, 1}, {false, 25, 25}, {false, 40, 25},
      {true, 0, 1},  {true, 24, 25}, {true, 255, 25}, {false, 12, 12},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.messageRow);
    // Each case leaves its message standing, so without a new start a row used twice could pass on
    // the text of an earlier case.
    Boot();
    Define(&byteVar, kCharacter, 1, 0, 10, 5);
    field->RangeLow = "A";
    console::Unit().RowColMode = c.rowColMode;
    console::Unit().MessageRow = c.messageRow;
    ShowWithoutKey();
    EXPECT_EQ(rig->RowText(c.row, 19, 9), "Range = A");
  }
}

TEST_F(RangeMessages, UnderAMultitaskerTheShadowBufferIsReadAndRestored) {
  Boot(On(pc::Adapter::VGAColor, true));
  // Without an active shadow buffer the rest would pass without testing what it is for.
  ASSERT_TRUE(console::Unit().ShadowBufferActive);
  Define(&byteVar, kCharacter, 1, 0, 10, 5);
  field->RangeLow = "AB";
  FillRow(1);
  const auto before = Row(1);
  ShowWithoutKey();
  EXPECT_EQ(rig->RowText(1, 19, 11), "Range = AB ") << "the message was refreshed onto the display";

  FillRow(1);
  // The adapter's own memory differs from the shadow buffer: the row must come from the latter.
  for (uint32_t cell = 0; cell < 80; ++cell) machine().PokeWord(machine().VideoBase() + cell * 2, 0x075A);
  rig->host.Text("x");
  RangeMessage(*field);
  // The display held nothing but 'Z' in 0x07 when the message was called. Had the row been saved
  // from there, those cells would have come back instead of the pattern.
  EXPECT_EQ(Row(1), before);
}

TEST_F(RangeMessages, NothingWhileTheMessageIsOff) {
  Define(&byteVar, kCharacter, 1, 0, 10, 5);
  field->RangeLow = "A";
  FillRow(1);
  const auto before = Row(1);
  Unit().SGRangeMessage = false;
  // The key is bait: a call that waited would take it, and the count below would drop to 0.
  rig->host.Text("x");
  RangeMessage(*field);
  EXPECT_EQ(Row(1), before);
  EXPECT_EQ(rig->host.ScriptLeft(), 1u) << "no key was read";
}

}  // namespace
