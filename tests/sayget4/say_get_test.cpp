/*
 * Calls SayGet on a booted machine and compares the field record it stores, the cells and cursor
 * it leaves on the screen, and the heap blocks it charges with fixed expectations. Fields are
 * appended to the current level, so a case reads them back through FieldAt by the number that
 * GetCount has reached. One heap block is in use before a field is defined, hence the comparisons
 * of Blocks() with 1. A reported error is seen in two ways: with an ErrorHook installed SayGet
 * returns and ErrorCode can be read, without one the program ends and ExitCodeOf yields the code.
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

// As ErrorHook it lets a reported error return to the test instead of ending the program.
void Ignore() {}
// The cases need only that some memo editor is registered, so the body is empty.
void NoMemoEditor(uint32_t&, std::string_view) {}

class SayGetTest : public Booted {
 protected:
  std::size_t Blocks() { return machine().heap().BlocksInUse(); }
  // Levels and fields both count from 1, so the level's count is also the number of its newest
  // field. The level must hold at least one.
  GetField& Last() { return FieldAt(Unit().GetCount[Unit().GetLevel]); }
};

// Variables of every kind, for fields whose values the case does not look at.
struct Variables {
  uint8_t byte = 0;
  int8_t shortInt = 0;
  uint16_t word = 0;
  int16_t integer = 0;
  int32_t longInt = 0;
  double real = 0;
  std::string text;
  MemoRef memo = 0;

  // kLogical, kCharacter and kByte share the byte variable through the default branch, as would an
  // unknown code. The pointer refers into this object, which must outlive its use.
  FieldVariable For(uint8_t type) {
    switch (type) {
      case kShortInt: return &shortInt;
      case kWord: return &word;
      case kInteger: return &integer;
      case kLongInt: return &longInt;
      case kReal: return &real;
      case kDate: case kTime: case kText: return &text;
      case kMemo: return &memo;
      default: return &byte;
    }
  }
};

// The first three columns are the arguments given to SayGet, the others what the stored field must
// hold: a kDate asked for at width 3 is stored at width 8 with its own picture.
struct TypeRow {
  uint8_t type, width, decimals;
  uint8_t shownWidth;
  const char* low;  // nullptr: no range check
  const char* high;
  const char* picture;  // nullptr: none
  // kTime drops the decimals it is given (3 becomes 0), while kReal keeps them even where they
  // exceed the width, as 5 in a field of 3.
  uint8_t storedDecimals;
};

// The rows bracket the widths at which a type's range changes. A kWord of 3 columns stops at 999,
// one of 5 at the type's own 65535. A minus sign costs a column, so a kInteger of 5 reaches down
// to -9999 and only 6 columns allow -32768. Where the digits cannot leave the type no range is
// checked: a kInteger of 4 holds -999 to 9999 at most.
TEST_F(SayGetTest, TypeRulesAtEveryWidthBoundary) {
  // The kMemo row would otherwise end the program with error 220, since no ErrorHook is set here.
  errors::Unit().SGMemoEditor = NoMemoEditor;
  const TypeRow rows[] = {
      {kLogical, 5, 0, 1, nullptr, nullptr, nullptr, 0},
      {kCharacter, 9, 0, 1, nullptr, nullptr, nullptr, 0},
      {kMemo, 9, 0, 4, nullptr, nullptr, nullptr, 0},
      {kByte, 0, 0, 3, "0", "255", nullptr, 0},
      {kByte, 1, 0, 1, nullptr, nullptr, nullptr, 0},
      {kByte, 2, 0, 2, "0", "99", nullptr, 0},
      {kByte, 3, 0, 3, "0", "255", nullptr, 0},
      {kWord, 0, 0, 5, "0", "65535", nullptr, 0},
      {kWord, 1, 0, 1, nullptr, nullptr, nullptr, 0},
      {kWord, 2, 0, 2, "0", "99", nullptr, 0},
      {kWord, 3, 0, 3, "0", "999", nullptr, 0},
      {kWord, 4, 0, 4, "0", "9999", nullptr, 0},
      {kWord, 5, 0, 5, "0", "65535", nullptr, 0},
      {kInteger, 0, 0, 6, "-32768", "32767", nullptr, 0},
      {kInteger, 4, 0, 4, nullptr, nullptr, nullptr, 0},
      {kInteger, 5, 0, 5, "-9999", "32767", nullptr, 0},
      {kInteger, 6, 0, 6, "-32768", "32767", nullptr, 0},
      {kShortInt, 0, 0, 3, "-99", "127", nullptr, 0},
      {kShortInt, 2, 0, 2, nullptr, nullptr, nullptr, 0},
      {kShortInt, 3, 0, 3, "-99", "127", nullptr, 0},
      {kShortInt, 4, 0, 4, "-128", "127", nullptr, 0},
      {kLongInt, 0, 0, 11, "-2147483648", "2147483647", nullptr, 0},
      {kLongInt, 9, 0, 9, nullptr, nullptr, nullptr, 0},
      {kLongInt, 10, 0, 10, "-999999999", "2147483647", nullptr, 0},
      {kLongInt, 11, 0, 11, "-2147483648", "2147483647", nullptr, 0},
      {kTime, 5, 3, 5, nullptr, nullptr, "99:99", 0},
      {kTime, 8, 0, 8, nullptr, nullptr, "99:99:99", 0},
      {kTime, 0, 0, 8, nullptr, nullptr, "99:99:99", 0},
      {kTime, 6, 0, 8, nullptr, nullptr, "99:99:99", 0},
      {kDate, 3, 0, 8, nullptr, nullptr, "99/99/99", 0},
      {kDate, 10, 0, 8, nullptr, nullptr, "99/99/99", 0},
      {kReal, 9, 2, 9, nullptr, nullptr, "######.##", 2},
      {kReal, 9, 0, 9, nullptr, nullptr, "#########", 0},
      {kReal, 3, 2, 3, nullptr, nullptr, ".##", 2},
      // No room for the separator inside the picture: digits only.
      {kReal, 2, 2, 2, nullptr, nullptr, "##", 2},
      {kReal, 3, 5, 3, nullptr, nullptr, "###", 5},
      {kText, 7, 1, 7, nullptr, nullptr, nullptr, 1},
  };
  Variables v;
  for (const TypeRow& r : rows) {
    // Emptying the level on each pass makes the new field number 1 again.
    ClearGets();
    SayGet(1, 1, "", v.For(r.type), r.type, r.width, r.decimals);
    // Without a field the reference taken next would refer to nothing, so this check stops the
    // case.
    ASSERT_EQ(Unit().GetCount[1], 1) << int(r.type) << "/" << int(r.width);
    const GetField& f = FieldAt(1);
    const std::string at = std::to_string(r.type) + " width " + std::to_string(r.width);
    EXPECT_EQ(f.Width, r.shownWidth) << at;
    EXPECT_EQ(f.RangeCheck, r.low != nullptr) << at;
    EXPECT_EQ(f.RangeLow, r.low ? r.low : "") << at;
    EXPECT_EQ(f.RangeHigh, r.high ? r.high : "") << at;
    // Tells an absent picture from an empty one, which the comparison after it cannot.
    EXPECT_EQ(f.Picture.has_value(), r.picture != nullptr) << at;
    EXPECT_EQ(f.Picture.value_or(""), r.picture ? r.picture : "") << at;
    EXPECT_EQ(f.Decimals, r.storedDecimals) << at;
    EXPECT_EQ(f.LastCol, f.ValueCol + f.Width - 1) << at;
  }
}

TEST_F(SayGetTest, ATextOfWidthZeroTakesTheTextsLength) {
  std::string empty, hello = "hello", huge(300, 'x');
  SayGet(10, 1, "", &empty, kText, 0, 0);
  EXPECT_EQ(Last().Width, 0);
  EXPECT_EQ(Last().LastCol, Last().ValueCol - 1) << "it occupies no column";
  SayGet(10, 2, "", &hello, kText, 0, 0);
  EXPECT_EQ(Last().Width, 5);
  EXPECT_EQ(rig->RowText(2, 10, 6), "hello ");
  // The 300 characters are limited to 255; kept in one byte without a limit, the width would come
  // out as 300 - 256 = 44.
  SayGet(1, 3, "", &huge, kText, 0, 0);
  EXPECT_EQ(Last().Width, 255);
}

TEST_F(SayGetTest, TheFieldTakesTheFormSettingsOfTheMoment) {
  int16_t n = 5;
  // Two pairs of foreground and background: 14 on 1 gives the say colour 0x1E, 15 on 4 the field
  // colour 0x4F.
  console::SetColors(14, 1, 15, 4);
  Unit().LeftDelimiter = "[";
  Unit().RightDelimiter = "]";
  // The six characters of the prompt fill columns 10 to 15, the left delimiter is given 16, and
  // the value of width 3 takes 17 to 19.
  SayGet(10, 4, "Count:", &n, kInteger, 3, 0);
  const GetField& f = FieldAt(1);
  EXPECT_EQ(f.Prompt, "Count:");
  EXPECT_EQ(f.SayColor, 0x1E);
  EXPECT_EQ(f.FieldColor, 0x4F);
  EXPECT_EQ(f.Row, 4);
  EXPECT_EQ(f.PromptCol, 10);
  EXPECT_EQ(f.ValueCol, 17) << "after the prompt and the left delimiter";
  EXPECT_EQ(f.LastCol, 19);
  EXPECT_EQ(f.LeftDelimiter, "[");
  EXPECT_EQ(f.RightDelimiter, "]");
  EXPECT_EQ(f.PictureFunction, kNoPictureFunction);
  EXPECT_FALSE(f.SkipField || f.MustFill || f.ClearOnType);
  EXPECT_EQ(f.EnterProc, nullptr);
  EXPECT_EQ(f.ValidProc, nullptr);
  EXPECT_EQ(f.FieldIndex, 1);
  // The field keeps the address of the caller's variable, so the variable must live as long as the
  // field.
  EXPECT_EQ(std::get<int16_t*>(f.Variable), &n);
  // Say style: the delimiters are not painted, the prompt and value are, in the say colour.
  EXPECT_EQ(rig->RowText(4, 10, 11), "Count:   5 ");
  for (int col = 10; col <= 19; ++col) {
    if (col == 16) continue;  // the delimiter's cell is untouched
    EXPECT_EQ(rig->AttrAt(4, col), 0x1E) << col;
  }
  EXPECT_EQ(rig->AttrAt(4, 16), 0x07);
  // The cursor ends two columns after the field's last one: 19 + 2.
  EXPECT_EQ(pc::WhereX(), 21);
  EXPECT_EQ(pc::WhereY(), 4);
}

TEST_F(SayGetTest, TheCalculatorsFieldsOnTheScreen) {
  int16_t count = 5;
  double amount = 1234567.891;
  SayGet(67, 6, "", &count, kInteger, 3, 0);
  const GetField& f = FieldAt(1);
  EXPECT_EQ(f.Width, 3);
  EXPECT_EQ(f.ValueCol, 67);
  EXPECT_EQ(f.LastCol, 69);
  EXPECT_FALSE(f.RangeCheck);
  EXPECT_EQ(rig->RowText(6, 66, 5), "   5 ");
  for (int col = 67; col <= 69; ++col) EXPECT_EQ(rig->AttrAt(6, col), 0x07) << col;
  EXPECT_EQ(pc::WhereX(), 71);
  EXPECT_EQ(pc::WhereY(), 6);

  SayGet(64, 17, "", &amount, kReal, 9, 0);
  const GetField& r = FieldAt(2);
  EXPECT_EQ(r.Picture.value_or(""), "#########");
  EXPECT_EQ(r.LastCol, 72);
  EXPECT_FALSE(r.RangeCheck);
  // With no decimals 1234567.891 is rounded to 1234568, and its seven digits are right-aligned in
  // nine columns.
  EXPECT_EQ(rig->RowText(17, 64, 9), "  1234568");
  EXPECT_EQ(pc::WhereX(), 74);
  EXPECT_EQ(pc::WhereY(), 17);
}

TEST_F(SayGetTest, APromptMovesTheValue) {
  int16_t n = 42;
  SayGet(10, 3, "Total:", &n, kInteger, 4, 0);
  // Column 10 plus six characters of prompt. No delimiters are set here, so they add nothing.
  EXPECT_EQ(FieldAt(1).ValueCol, 16);
  EXPECT_EQ(rig->RowText(3, 10, 10), "Total:  42");
}

// The cursor moves to LastCol + 2 only if that column exists. Fields ending at 79 and 80 would
// need 81 and 82.
TEST_F(SayGetTest, AFieldEndingAtColumn79Or80LeavesTheCursor) {
  int16_t n = 1;
  for (uint8_t col : {uint8_t{77}, uint8_t{78}}) {
    // Parks the cursor away from the field, so that an unmoved cursor can be recognised.
    pc::GotoXY(5, 20);
    SayGet(col, 3, "", &n, kInteger, 3, 0);
    EXPECT_EQ(pc::WhereX(), 5) << int(col);
    EXPECT_EQ(pc::WhereY(), 20) << int(col);
  }
  pc::GotoXY(5, 20);
  SayGet(76, 3, "", &n, kInteger, 3, 0);  // LastCol 78: the cursor goes to 80
  EXPECT_EQ(pc::WhereX(), 80);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(SayGetTest, ALongPromptFarRightDoesNotWrapTheColumns) {
  int16_t n = 7;
  pc::GotoXY(5, 20);
  SayGet(70, 2, std::string(200, '.'), &n, kInteger, 3, 0);
  // 70 + 200 needs more than a byte, in which it would wrap to 14, a column that is on the screen.
  EXPECT_EQ(FieldAt(1).ValueCol, 270);
  EXPECT_EQ(FieldAt(1).LastCol, 272);
  EXPECT_EQ(pc::WhereX(), 5);
  EXPECT_EQ(pc::WhereY(), 20);
}

TEST_F(SayGetTest, CountryFiveWritesCommasAndDotsInItsPictures) {
  SetCountry(5);
  double r = 12.5;
  std::string date = "3112";  // the literals fill in the dots
  SayGet(1, 1, "", &r, kReal, 9, 2);
  EXPECT_EQ(FieldAt(1).Picture.value_or(""), "######,##");
  EXPECT_EQ(rig->RowText(1, 1, 9), "    12,50");
  SayGet(1, 2, "", &date, kDate, 0, 0);
  EXPECT_EQ(FieldAt(2).Width, 8);
  EXPECT_EQ(FieldAt(2).Picture.value_or(""), "99.99.99");
  // The dots replace the characters at positions 3 and 6 instead of pushing them along: of "3112"
  // the third character is lost and the 2 stays in fourth place.
  EXPECT_EQ(rig->RowText(2, 1, 8), "31.2 .  ");
}

TEST_F(SayGetTest, RowColModeTakesRowAndColumnFromZero) {
  int16_t n = 3;
  // In this mode the first argument is the row and both count from zero: (4, 9) is stored as row
  // 5, column 10. (30, 85) would become 31 and 86 and is held at 25 and 80.
  console::SetRowColMode(1);
  SayGet(4, 9, "", &n, kInteger, 2, 0);
  EXPECT_EQ(FieldAt(1).Row, 5);
  EXPECT_EQ(FieldAt(1).PromptCol, 10);
  EXPECT_EQ(rig->RowText(5, 10, 2), " 3");
  SayGet(30, 85, "", &n, kInteger, 1, 0);  // clamped to the screen
  EXPECT_EQ(FieldAt(2).Row, 25);
  EXPECT_EQ(FieldAt(2).PromptCol, 80);
  EXPECT_EQ(rig->CharAt(25, 80), '3');
}

// A full level is not a reported error, which would end the program here. SayGet writes its
// message where the field would have stood and returns. The extra call also has no memo editor and
// a variable of the wrong kind, yet the limit answers first.
TEST_F(SayGetTest, The129thFieldIsRefusedOnTheScreen) {
  int16_t n = 0;
  for (int i = 0; i < kMaxGets; ++i) SayGet(1, 1, "", &n, kInteger, 1, 0);
  // Counted once the level is full, to show that the refused call charges nothing.
  const std::size_t blocks = Blocks();
  // Not even a memo field gets as far as its own check.
  SayGet(20, 12, "", &n, kMemo, 4, 0);
  EXPECT_EQ(Unit().GetCount[1], kMaxGets);
  EXPECT_EQ(rig->RowText(12, 20, 13), "Too many GETs");
  EXPECT_EQ(rig->AttrAt(12, 20), console::Unit().NormalColor);
  EXPECT_EQ(Blocks(), blocks);
  // Another level has room of its own.
  OpenGetLevel();
  SayGet(1, 2, "", &n, kInteger, 1, 0);
  EXPECT_EQ(Unit().GetCount[2], 1);
}

TEST_F(SayGetTest, AMemoFieldWithoutAMemoEditorIsRefused) {
  MemoRef memo = 0;
  pc::ClrScr();
  // Without a hook the error number becomes the exit code.
  EXPECT_EQ(ExitCodeOf([&] { SayGet(1, 5, "", &memo, kMemo, 4, 0); }), 220);
  const std::string text = "Memo unit not linked into program. [SayGet]";
  EXPECT_EQ(rig->RowText(4, 1, static_cast<int>(text.size())), text);

  // The program has ended, so the second attempt needs a new machine.
  Boot();
  errors::Unit().ErrorHook = Ignore;
  SayGet(1, 5, "", &memo, kMemo, 4, 0);
  EXPECT_EQ(errors::Unit().ErrorCode, 220);
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Blocks(), 1u);

  // The hook is still in place; registering an editor is the one change that makes the same call
  // succeed.
  errors::Unit().SGMemoEditor = NoMemoEditor;
  SayGet(1, 5, "", &memo, kMemo, 4, 0);
  EXPECT_EQ(Unit().GetCount[1], 1);
  EXPECT_EQ(rig->RowText(5, 1, 4), "memo");
}

TEST_F(SayGetTest, AnUnknownTypeOrAVariableOfTheWrongKindDefinesNothing) {
  int16_t small = 0;
  std::string text;
  uint8_t* nowhere = nullptr;
  errors::Unit().ErrorHook = Ignore;
  // Three grounds for refusal: codes that name no type (12 and 255), variables of another kind
  // than the code asks for, and a null or unset variable. An int16_t does not pass for kWord
  // although both have 16 bits.
  const struct {
    FieldVariable variable;
    uint8_t type;
  } rows[] = {
      {&small, 12}, {&small, 255}, {&small, kLongInt}, {&small, kWord},
      {&text, kInteger}, {&small, kText}, {nowhere, kByte}, {FieldVariable(), kLogical},
  };
  for (const auto& r : rows) {
    // Cleared for each row, or the 220 of the row before could pass for this one's.
    errors::Unit().ErrorCode = 0;
    SayGet(1, 1, "", r.variable, r.type, 3, 0);
    EXPECT_EQ(errors::Unit().ErrorCode, 220) << int(r.type);
    EXPECT_EQ(errors::Unit().ErrorText, "[SayGet]") << int(r.type);
    EXPECT_EQ(Unit().GetCount[1], 0) << int(r.type);
    EXPECT_EQ(Blocks(), 1u) << int(r.type);
  }
}

TEST_F(SayGetTest, VariableFitsOnlyTheKindItsTypeCodeNames) {
  Variables v;
  const FieldVariable kinds[] = {&v.byte, &v.shortInt, &v.word, &v.integer, &v.longInt,
                                 &v.real, &v.text,     &v.memo};
  // Each code from 0 to kMemo must name a type; a gap would show up as a count of 0.
  for (uint8_t type = 0; type <= kMemo; ++type) {
    int fits = 0;
    for (const FieldVariable& kind : kinds) fits += VariableFits(kind, type) ? 1 : 0;
    EXPECT_EQ(fits, 1) << int(type);
    EXPECT_TRUE(VariableFits(v.For(type), type)) << int(type);
    EXPECT_FALSE(VariableFits(FieldVariable(), type)) << int(type);
  }
  EXPECT_FALSE(VariableFits(&v.byte, 12));
}

// Prompt and picture are charged their characters plus one byte: "Name:" costs 6, an empty prompt
// still 1, and "######.##" 10.
TEST_F(SayGetTest, AFieldIsChargedItsRecordPromptAndPicture) {
  pc::Heap& heap = machine().heap();
  int16_t n = 0;
  double r = 0;
  std::size_t before = heap.MemAvail();
  SayGet(1, 1, "Name:", &n, kInteger, 3, 0);
  EXPECT_EQ(before - heap.MemAvail(), kGetFieldBytes + 6);
  before = heap.MemAvail();
  SayGet(1, 2, "", &r, kReal, 9, 2);
  EXPECT_EQ(before - heap.MemAvail(), kGetFieldBytes + 1 + 10);
  // One block from start-up, record and prompt of the first field, then record, empty prompt and
  // picture of the second.
  EXPECT_EQ(Blocks(), 1u + 2 + 3);
}

// The heap of a fresh machine cut down so that exactly `room` bytes are free after start-up.
class SmallHeap : public SayGetTest {
 protected:
  // Boots first, so a loop can call it again with another size. A failed ASSERT leaves only this
  // helper, not the case that called it.
  void Leave(std::size_t room) {
    Boot();
    pc::Heap& heap = machine().heap();
    filler = heap.Alloc(heap.MaxAvail() - room);
    ASSERT_EQ(heap.MaxAvail(), room);
  }
  // Belongs to the heap of the machine booted in Leave and is stale after the next Boot.
  void* filler = nullptr;
};

TEST_F(SmallHeap, EachOfTheThreeChargesFailingLeavesNothingBehind) {
  std::string date;
  const std::string prompt = "When:";  // charged 6, the date's picture 9
  const std::size_t full = kGetFieldBytes + 6 + 9;
  // Each size is one byte short of a different charge: the record itself, then 5 bytes left for
  // the prompt's 6, then 8 left for the picture's 9.
  for (std::size_t room : {kGetFieldBytes - 1, kGetFieldBytes + 5, full - 1}) {
    Leave(room);
    errors::Unit().ErrorHook = Ignore;
    const std::size_t blocks = Blocks();
    pc::GotoXY(1, 1);
    SayGet(30, 7, prompt, &date, kDate, 0, 0);
    EXPECT_EQ(errors::Unit().ErrorCode, 217) << room;
    EXPECT_EQ(errors::Unit().ErrorText, "[SayGet]") << room;
    EXPECT_EQ(Unit().GetCount[1], 0) << room;
    EXPECT_EQ(Blocks(), blocks) << room;
    // The largest free block is back to its full size, so charges made before the failing one were
    // returned.
    EXPECT_EQ(machine().heap().MaxAvail(), room) << room;
    // The cursor was parked at 1, 1; it has already moved to the field's position when the memory
    // runs out.
    EXPECT_EQ(pc::WhereX(), 30) << room;
    EXPECT_EQ(pc::WhereY(), 7) << room;
    EXPECT_EQ(rig->RowText(7, 30, 5), "     ") << "nothing painted";
  }
  Leave(full);
  SayGet(30, 7, prompt, &date, kDate, 0, 0);
  EXPECT_EQ(Unit().GetCount[1], 1);
  EXPECT_EQ(machine().heap().MaxAvail(), 0u);
}

TEST_F(SmallHeap, WithoutMemoryTheReportEndsTheProgram) {
  Leave(10);
  int16_t n = 0;
  EXPECT_EQ(ExitCodeOf([&] { SayGet(1, 1, "", &n, kInteger, 3, 0); }), 217);
  EXPECT_EQ(rig->RowText(4, 1, 8), "[SayGet]");
}

TEST_F(SayGetTest, ClearGets) {
  int16_t n = 12;
  ClearGets();  // empty: nothing at all
  EXPECT_EQ(Blocks(), 1u);

  SayGet(5, 5, "A:", &n, kInteger, 3, 0);
  SayGet(5, 6, "B:", &n, kInteger, 3, 0);
  ClearGets();
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Blocks(), 1u);
  // What the fields showed stays, in the say colour.
  EXPECT_EQ(rig->RowText(5, 5, 5), "A: 12");
  EXPECT_EQ(rig->AttrAt(5, 8), 0x07);
  SayGet(5, 7, "", &n, kInteger, 3, 0);
  EXPECT_EQ(FieldAt(1).FieldIndex, 1);

  // With ReadUnhighlight off the fields are left in their get style.
  Unit().ReadUnhighlight = false;
  ClearGets();
  // Column 6 lies in the value, which takes 5 to 7. SayGet paints in the say colour, so the 0x70
  // comes from ClearGets itself.
  EXPECT_EQ(rig->AttrAt(7, 6), 0x70);
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Blocks(), 1u);
}

TEST_F(SayGetTest, TheExitHandlerGivesBackFieldsLeftOnEveryLevel) {
  int16_t n = 0;
  SayGet(1, 1, "x", &n, kInteger, 3, 0);
  OpenGetLevel();
  SayGet(1, 2, "y", &n, kInteger, 3, 0);
  ASSERT_GT(Blocks(), 2u);
  EXPECT_EQ(ExitCodeOf([] { pc::Halt(0); }), 0);
  // Not 1 as after ClearGets: the exit also releases the block held since start-up.
  EXPECT_EQ(Blocks(), 0u);
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Unit().GetCount[2], 0);
}

TEST_F(SayGetTest, ANewMachineForgetsTheFieldsOfTheOldOne) {
  int16_t n = 0;
  SayGet(1, 1, "x", &n, kInteger, 3, 0);
  Boot();  // the old machine and its heap are gone
  // A count carried over would refer to records in a heap that no longer exists.
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Blocks(), 1u);
  SayGet(1, 1, "x", &n, kInteger, 3, 0);
  EXPECT_EQ(FieldAt(1).FieldIndex, 1);
}

}  // namespace
