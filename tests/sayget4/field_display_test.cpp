/*
 * Checks what painting a form field leaves on the text screen: characters, colour attributes and,
 * for repaints, a cursor that stays put. SayGet binds a field to a local variable and already
 * paints it once in the say style. The tests then change or wipe something, paint again through
 * PaintGet or RepaintGets, and read the screen back through the rig. SayGet takes column before
 * row, while RowText and AttrAt take row before column, so the numbers swap places between setup
 * and check.
 */
#include <cstdint>
#include <string>

#include "tests/support/booted.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "sayget4/sayget4.h"

namespace {

using namespace sayget4;

// Does nothing; the demo form installs it as the memo editor before defining its memo field, and
// then only paints.
void AnyMemoEditor(uint32_t&, std::string_view) {}

class FieldDisplay : public Booted {
 protected:
  // A field defined and then wiped off the screen, so that a paint shows only what it writes.
  void DefineOnBlankScreen(const std::string& prompt, FieldVariable variable, uint8_t type,
                           uint8_t width, uint8_t decimals = 0) {
    // SayGet paints the field as it defines it, so without the wipe below a later check could pass
    // on this first paint alone.
    SayGet(10, 5, prompt, variable, type, width, decimals);
    // ClrScr fills the screen with the current attribute, so it must be set first; the checks for
    // 0x07 beside a field rely on it.
    pc::ConsoleAttr() = 0x07;
    pc::ClrScr();
    pc::GotoXY(40, 20);
  }
  void ExpectCursorUnmoved() {
    EXPECT_EQ(pc::WhereX(), 40);
    EXPECT_EQ(pc::WhereY(), 20);
  }
};

TEST_F(FieldDisplay, SayStyleWritesThePromptAndTheValueInTheSayColour) {
  int16_t n = 42;
  // Four different colours tell the pairs apart: say is 14 on 1, so 1 * 16 + 14 = 0x1E, while get
  // would be 15 on 4, 0x4F.
  console::SetColors(14, 1, 15, 4);
  DefineOnBlankScreen("Count:", &n, kInteger, 4);
  PaintGet(1, PaintStyle::Say);
  EXPECT_EQ(rig->RowText(5, 9, 12), " Count:  42 ");
  // With no delimiters the value follows the prompt directly: "Count:" fills columns 10 to 15 and
  // the four-wide "  42" columns 16 to 19, so 9 and 20 keep the wiped colour.
  for (int col = 10; col <= 19; ++col) EXPECT_EQ(rig->AttrAt(5, col), 0x1E) << col;
  EXPECT_EQ(rig->AttrAt(5, 9), 0x07);
  EXPECT_EQ(rig->AttrAt(5, 20), 0x07);
  ExpectCursorUnmoved();
}

TEST_F(FieldDisplay, WithAnEmptyPromptOnlyTheValueIsWritten) {
  int16_t n = 7;
  DefineOnBlankScreen("", &n, kInteger, 3);
  const uint8_t blank = rig->AttrAt(5, 9);
  PaintGet(1, PaintStyle::Say);
  EXPECT_EQ(rig->RowText(5, 9, 5), "   7 ");
  EXPECT_EQ(rig->AttrAt(5, 9), blank);
  ExpectCursorUnmoved();
}

TEST_F(FieldDisplay, GetStyleWritesDelimitersAndValueButNeverThePrompt) {
  int16_t n = 42;
  console::SetColors(7, 0, 0, 7);
  Unit().LeftDelimiter = "[";
  Unit().RightDelimiter = "]";
  DefineOnBlankScreen("Count:", &n, kInteger, 4);
  const GetField& f = FieldAt(1);
  // The prompt keeps its six columns even though this style does not write it, and the delimiter
  // takes one more: 10 + 6 + 1 = 17, and four columns end at 20.
  ASSERT_EQ(f.ValueCol, 17);
  ASSERT_EQ(f.LastCol, 20);
  PaintGet(1, PaintStyle::Get);
  EXPECT_EQ(rig->RowText(5, 10, 12), "      [  42]");
  EXPECT_EQ(rig->AttrAt(5, 16), 0x07) << "the delimiters in the say colour";
  EXPECT_EQ(rig->AttrAt(5, 21), 0x07);
  for (int col = 17; col <= 20; ++col) EXPECT_EQ(rig->AttrAt(5, col), 0x70) << col;
  ExpectCursorUnmoved();
  // Without delimiters only the value is written.
  Boot();
  DefineOnBlankScreen("Count:", &n, kInteger, 4);
  PaintGet(1, PaintStyle::Get);
  EXPECT_EQ(rig->RowText(5, 10, 12), "        42  ");
  EXPECT_EQ(rig->AttrAt(5, 15), 0x07);
  EXPECT_EQ(rig->AttrAt(5, 20), 0x07);
}

TEST_F(FieldDisplay, AValueTooWideShowsAsterisksInBothStyles) {
  int16_t n = 1234;
  double r = -99999.5;
  // 1234 needs four columns of three, and -99999.50 needs nine of seven; the whole width is
  // starred rather than showing cut digits.
  SayGet(1, 1, "", &n, kInteger, 3, 0);
  SayGet(1, 2, "", &r, kReal, 7, 2);
  EXPECT_EQ(rig->RowText(1, 1, 4), "*** ");
  EXPECT_EQ(rig->RowText(2, 1, 8), "******* ");
  pc::ClrScr();
  RepaintGets();
  EXPECT_EQ(rig->RowText(1, 1, 4), "*** ");
  EXPECT_EQ(rig->RowText(2, 1, 8), "******* ");
  EXPECT_EQ(rig->AttrAt(2, 7), 0x70);
}

TEST_F(FieldDisplay, PaintingReadsTheVariableAsItIsNow) {
  int16_t n = 1;
  std::string name = "Ann";
  SayGet(1, 1, "", &n, kInteger, 3, 0);
  SayGet(1, 2, "", &name, kText, 6, 0);
  // The field holds a pointer, so assigning to the variable is enough; no new SayGet is needed
  // before the repaint.
  n = -12;
  name = "Bartholomew";
  pc::GotoXY(40, 20);
  RepaintGets();
  EXPECT_EQ(rig->RowText(1, 1, 3), "-12");
  EXPECT_EQ(rig->RowText(2, 1, 7), "Bartho ");
  ExpectCursorUnmoved();
}

TEST_F(FieldDisplay, AnIndexOutsideTheTablePaintsNothing) {
  int16_t n = 5;
  DefineOnBlankScreen("", &n, kInteger, 3);
  // One field is defined, so 0 and 2 are the nearest indexes outside the table. A stray paint
  // would put a 5 in column 12.
  PaintGet(0, PaintStyle::Say);
  PaintGet(2, PaintStyle::Get);
  PaintGet(300, PaintStyle::Get);
  EXPECT_EQ(rig->RowText(5, 10, 3), "   ");
  EXPECT_EQ(rig->AttrAt(5, 10), 0x07);
}

TEST_F(FieldDisplay, UnderAMultitaskerThePaintReachesTheDisplay) {
  Boot(On(pc::Adapter::VGAColor, true));
  // Without an active shadow buffer the paint would not have to be carried over to the display,
  // and the checks below would prove nothing.
  ASSERT_TRUE(console::Unit().ShadowBufferActive);
  int16_t n = 5;
  SayGet(67, 6, "", &n, kInteger, 3, 0);
  EXPECT_EQ(rig->RowText(6, 67, 3), "  5");
  n = 9;
  PaintGet(1, PaintStyle::Get);
  EXPECT_EQ(rig->RowText(6, 67, 3), "  9");
  EXPECT_EQ(rig->AttrAt(6, 69), 0x70);
}

// A small form with a field of every type, as a data-entry screen would define it.
TEST_F(FieldDisplay, ADemoFormOfAllTwelveTypes) {
  errors::Unit().SGMemoEditor = AnyMemoEditor;
  uint8_t member = 1, age = 42, grade = 'B';
  std::string joined = "03/12/24", at = "09:30", name = "Ann Smith";
  double balance = -1234.5;
  uint16_t points = 65535;
  int16_t floor = -3;
  int8_t offset = -128;
  int32_t account = 2000000000;
  MemoRef notes = 0;
  Unit().LeftDelimiter = "<";
  Unit().RightDelimiter = ">";
  SayGet(3, 3, "Member: ", &member, kLogical, 0, 0);
  SayGet(3, 4, "Age:    ", &age, kByte, 0, 0);
  SayGet(3, 5, "Grade:  ", &grade, kCharacter, 0, 0);
  SayGet(3, 6, "Joined: ", &joined, kDate, 0, 0);
  SayGet(3, 7, "At:     ", &at, kTime, 5, 0);
  SayGet(3, 8, "Balance:", &balance, kReal, 10, 2);
  SayGet(3, 9, "Name:   ", &name, kText, 12, 1);
  SayGet(3, 10, "Points: ", &points, kWord, 0, 0);
  SayGet(3, 11, "Floor:  ", &floor, kInteger, 3, 0);
  SayGet(3, 12, "Offset: ", &offset, kShortInt, 4, 0);
  SayGet(3, 13, "Account:", &account, kLongInt, 0, 0);
  SayGet(3, 14, "Notes:  ", &notes, kMemo, 0, 0);
  ASSERT_EQ(Unit().GetCount[1], 12);
  // Unlike a repaint, SayGet moves the cursor past its field: prompt 3 to 10, delimiter 11, value
  // 12 to 15, delimiter 16, then 17.
  EXPECT_EQ(pc::WhereX(), 17);
  EXPECT_EQ(pc::WhereY(), 14);

  // The delimiter columns are reserved but left blank by SayGet, hence the extra blank before each
  // value.
  const char* const said[] = {
      "Member:  Y         ", "Age:      42       ", "Grade:   B         ", "Joined:  03/12/24  ",
      "At:      09:30     ", "Balance:   -1234.50", "Name:    Ann Smith ", "Points:  65535     ",
      "Floor:    -3       ", "Offset:  -128      ", "Account:  2000000000", "Notes:   memo      ",
  };
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(rig->RowText(3 + i, 3, static_cast<int>(std::string(said[i]).size())), said[i]) << i + 1;
    EXPECT_EQ(rig->AttrAt(3 + i, 3), 0x07) << i + 1;
    EXPECT_EQ(rig->AttrAt(3 + i, 12), 0x07) << i + 1;
  }

  RepaintGets();
  for (int i = 0; i < 12; ++i) {
    const GetField& f = FieldAt(static_cast<uint8_t>(i + 1));
    EXPECT_EQ(rig->CharAt(3 + i, f.ValueCol - 1), '<') << i + 1;
    EXPECT_EQ(rig->CharAt(3 + i, f.LastCol + 1), '>') << i + 1;
    EXPECT_EQ(rig->AttrAt(3 + i, f.ValueCol), 0x70) << i + 1;
    EXPECT_EQ(rig->AttrAt(3 + i, f.LastCol), 0x70) << i + 1;
    EXPECT_EQ(rig->AttrAt(3 + i, f.LastCol + 1), 0x07) << i + 1;
  }

  ClearGets();
  EXPECT_EQ(Unit().GetCount[1], 0);
  // ClearGets gives back the memory of the fields but keeps the table, which belongs to the level.
  EXPECT_EQ(machine().heap().BlocksInUse(), 1u) << "only level 1's table";
  EXPECT_EQ(rig->RowText(8, 3, 21), "Balance:<  -1234.50> ") << "the screen keeps what was shown";
}

}  // namespace
