/*
 * Checks the operations that edit one field's text: typing a character, deleting, clearing, moving
 * by words, and lining up numbers. A test defines a field, puts text and a cursor straight into
 * the editor, runs an operation, and compares the resulting text, cursor, screen cells, bell count
 * or change flag. The table-driven tests boot again for each row and fill the cells with '~' just
 * before the operation, so what was painted can be told from what was left alone. Defining a field
 * rebuilds both the working copy and the editor, so pictures, text and editor flags have to be set
 * after it.
 */
#include <string>
#include <vector>

#include "tests/sayget4/editor_fixture.h"
#include "sayget4/edit_ops.h"
#include "sayget4/forms_unit.h"

namespace {

using namespace sayget4;

// Owns the variables the fields are bound to. SayGet receives their addresses, so they are members
// and not locals of Field, which returns before the operation under test runs.
class EditOps : public EditorFixture {
 protected:
  // A field of the type with the text's width (a date or time takes its own), the picture
  // replaced by the one given ("-" keeps the field's own), the text and cursor set.
  void Field(uint8_t type, const std::string& picture, const std::string& text, int pos,
             uint8_t decimals = 0) {
    // Sized before its address goes to Define, so the bound string is already as long as the field
    // is wide.
    textVar = std::string(text.size(), ' ');
    FieldVariable variable = &textVar;
    // Text and date fields stay on textVar; the three types listed here share the one byte.
    if (type == kLogical || type == kByte || type == kCharacter) variable = &byteVar;
    if (type == kInteger) variable = &intVar;
    if (type == kReal) variable = &realVar;
    Define(variable, type, static_cast<uint8_t>(text.size()), decimals);
    // Must follow Define, whose Rebind refills the working copy from the field record and would
    // undo an earlier change.
    if (picture != "-") read.Picture = picture;
    SetText(text, pos);
    // Comes last so that the '~' cells cover whatever defining the field put on the screen.
    Mark();
  }

  std::string textVar;
  uint8_t byteVar = 0;
  int16_t intVar = 0;
  double realVar = 0;
};

// One keystroke with the state before it and the results expected. The accepted flag is checked
// three times: as the return value, as the editor's Edited flag and as SGChanged.
struct TypeCase {
  const char* name;
  uint8_t type;
  std::string picture;  // "-": the field's own
  std::string text;
  int pos;
  bool insert;
  uint8_t ch;
  bool accepted;
  std::string after;
  std::string cells;  // '~': not painted
  int bells;
  uint8_t pictureFunction = kNoPictureFunction;
  bool confirm = false;
  bool asciiOnly = false;
};

// An insertion shifts text only as far as the next literal: '5' at position 1 of "12/31/96" gives
// "51/31/96", the 2 dropping out in front of the slash. Painting still runs from the cursor to the
// field's end, while an overwrite paints a single cell. A refused key rings once and paints
// nothing; with SGConfirm an accepted key rings too, but only in the last column.
TEST_F(EditOps, TypeCharAcceptsByTypeAndPicture) {
  const std::vector<TypeCase> cases = {
      {"9 refuses a letter", kText, "999", "123", 1, false, 'a', false, "123", "~~~", 1},
      {"9 refuses a minus", kText, "999", "123", 1, false, '-', false, "123", "~~~", 1},
      {"9 takes a blank", kText, "999", "123", 2, false, ' ', true, "1 3", "~ ~", 0},
      {"# takes a minus", kText, "###", "   ", 1, false, '-', true, "-  ", "-~~", 0},
      {"# takes the separator", kText, "###", "   ", 2, false, '.', true, " . ", "~.~", 0},
      {"# refuses a letter", kText, "###", "   ", 2, false, 'e', false, "   ", "~~~", 1},
      {"Y upper-cases", kText, "Y", " ", 1, false, 'y', true, "Y", "Y", 0},
      {"Y refuses x", kText, "Y", " ", 1, false, 'x', false, " ", "~", 1},
      {"A upper-cases a letter", kText, "AA", "  ", 1, false, 'b', true, "B ", "B~", 0},
      {"A upper-cases a national letter", kText, "AA", "  ", 1, false, 0x84, true, "\x8E ", "\x8E~", 0},
      {"A refuses a digit", kText, "AA", "  ", 1, false, '1', false, "  ", "~~", 1},
      {"a keeps the case", kText, "aa", "  ", 2, false, 'b', true, " b", "~b", 0},
      {"! upper-cases", kText, "!!", "  ", 1, false, 'q', true, "Q ", "Q~", 0},
      {"function ! upper-cases", kText, "", "  ", 1, false, 'q', true, "Q ", "Q~", 0, '!'},
      {"no picture keeps the case", kText, "", "  ", 1, false, 'q', true, "q ", "q~", 0},
      {"a literal is never typed over", kText, "9/9", "1/2", 2, false, '5', false, "1/2", "~~~", 1},
      {"logical takes its letters", kLogical, "", "N", 1, false, 'y', true, "y", "y", 0},
      {"logical refuses others", kLogical, "", "N", 1, false, 'x', false, "N", "~", 1},
      {"integer takes a minus", kInteger, "", "   ", 1, false, '-', true, "-  ", "-~~", 0},
      {"integer refuses a letter", kInteger, "", "   ", 1, false, 'a', false, "   ", "~~~", 1},
      {"byte refuses a minus", kByte, "", "   ", 1, false, '-', false, "   ", "~~~", 1},
      {"insert before a date's literal", kDate, "-", "12/31/96", 1, true, '5', true, "51/31/96",
       "51/31/96", 0},
      {"insert in a date's middle part", kDate, "-", "12/31/96", 4, true, '7', true, "12/73/96",
       "~~~73/96", 0},
      {"insert without a picture", kText, "", "abcd", 2, true, 'x', true, "axbc", "~xbc", 0},
      {"overwrite paints one cell", kText, "", "abcd", 2, false, 'x', true, "axcd", "~x~~", 0},
      {"confirm rings on the last column", kText, "", "ab", 2, false, 'c', true, "ac", "~c", 1,
       kNoPictureFunction, true},
      {"confirm is quiet elsewhere", kText, "", "ab", 1, false, 'c', true, "cb", "c~", 0,
       kNoPictureFunction, true},
      {"ascii only refuses e acute", kText, "", " ", 1, false, 0x82, false, " ", "~", 1,
       kNoPictureFunction, false, true},
      {"ascii only takes u umlaut", kText, "", " ", 1, false, 0x81, true, "\x81", "\x81", 0,
       kNoPictureFunction, false, true},
      {"ascii only refuses a control", kText, "", " ", 1, false, 0x01, false, " ", "~", 1,
       kNoPictureFunction, false, true},
      {"e acute without ascii only", kText, "", " ", 1, false, 0x82, true, "\x82", "\x82", 0},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    // Repeats the fixture's setting for the machine just booted. Bells counts only tones of this
    // pitch, so a bell at another frequency would read as no refusal.
    console::SetBell(kBellHz, 1, 10);
    Field(c.type, c.picture, c.text, c.pos);
    read.PictureFunction = c.pictureFunction;
    // Every row sets each switch, on or off, so that no row depends on the one before it.
    console::Unit().InsertMode = c.insert;
    Unit().SGConfirm = c.confirm;
    Unit().SGAsciiOnly = c.asciiOnly;
    Unit().SGChanged = false;
    const int cursor = editor.Cursor;

    EXPECT_EQ(TypeChar(editor, c.ch), c.accepted);
    EXPECT_EQ(editor.EditText, c.after);
    EXPECT_EQ(editor.Cursor, cursor) << "the key loop moves the cursor";
    EXPECT_EQ(Cells(), c.cells);
    EXPECT_EQ(Bells(), c.bells);
    EXPECT_EQ(editor.Edited, c.accepted);
    EXPECT_EQ(Unit().SGChanged, c.accepted);
  }
}

TEST_F(EditOps, CustomPictureCharTakesExactlyItsSet) {
  Field(kText, "|9", "  ", 1);
  // Turns '|' from a literal into a picture character that accepts what CustomPictureSet holds.
  // Both sets live in the shared unit, which is why the fixture's TearDown clears them.
  Unit().ExtraPictureChars.set('|');
  Unit().CustomPictureSet.set('x');
  EXPECT_FALSE(TypeChar(editor, 'y'));
  EXPECT_TRUE(TypeChar(editor, 'x'));
  EXPECT_EQ(editor.EditText, "x ");
  // While the set is empty the character is a literal.
  Unit().ExtraPictureChars.reset();
  EXPECT_FALSE(TypeChar(editor, 'x'));
  // One ring for 'y' and one for the second 'x'. CustomPictureSet still holds 'x' by then, so
  // emptying ExtraPictureChars alone is enough to get it refused.
  EXPECT_EQ(Bells(), 2);
}

TEST_F(EditOps, AFieldOfNoWidthTakesNothing) {
  textVar.clear();
  Define(&textVar, kText, 0);
  ASSERT_EQ(field->Width, 0);
  // The whole row is compared because Cells loops over the width and would return an empty string
  // here whatever had been painted.
  const std::string before = rig->RowText(field->Row);
  console::Unit().InsertMode = true;
  EXPECT_FALSE(TypeChar(editor, 'a'));
  console::Unit().InsertMode = false;
  EXPECT_FALSE(TypeChar(editor, 'a'));
  DeleteChar(editor);
  DeleteWord(editor);
  ClearToEnd(editor);
  EXPECT_EQ(editor.EditText, "");
  // Only the two typed characters ring; deleting and clearing in an empty field are silent.
  EXPECT_EQ(Bells(), 2);
  EXPECT_FALSE(Unit().SGChanged);
  EXPECT_EQ(rig->RowText(field->Row), before);
}

// The changed flag is not the same as a difference in the text: Ctrl-T on a blank tail sets it
// though the text stays equal, and a repaint that restores slashes leaves it clear.
struct OpCase {
  const char* name;
  void (*op)(EditorState&);
  uint8_t type;
  std::string picture;
  std::string text;
  int pos;
  std::string after;
  int posAfter;
  std::string cells;
  bool changed;  // SGChanged
};

// Deletions close up only to the next literal, so Del at position 1 of "12/31/96" gives "2
// /31/96". Ctrl-T removes either a word or a run of blanks, not both: "abc def" becomes " def   ".
// Word left goes to the start of the previous word even from inside a word, so position 8 of "ab
// cd ef" leads to 4, not 7. Word right on the last word stops on its last letter.
TEST_F(EditOps, DeletingBlankingMovingAndRepainting) {
  const std::vector<OpCase> cases = {
      {"Del on a date's first digit", DeleteChar, kDate, "-", "12/31/96", 1, "2 /31/96", 1,
       "2 /31/96", true},
      {"Del on a date's last part", DeleteChar, kDate, "-", "12/31/96", 7, "12/31/6 ", 7,
       "12/31/6 ", true},
      {"Del without a picture", DeleteChar, kText, "", "abcd", 2, "acd ", 2, "acd ", true},
      {"Del on a literal changes nothing", DeleteChar, kText, ".99", ".12", 1, ".12", 1, "~~~",
       false},
      {"Ctrl-T on a word", DeleteWord, kText, "", "abc def", 1, " def   ", 1, " def   ", true},
      {"Ctrl-T on blanks", DeleteWord, kText, "", "ab   cd", 3, "abcd   ", 3, "abcd   ", true},
      {"Ctrl-T on a blank tail", DeleteWord, kText, "", "ab   ", 3, "ab   ", 3, "ab   ", true},
      {"Ctrl-T stops at a literal", DeleteWord, kDate, "-", "12/31/96", 4, "12/  /96", 4,
       "12/  /96", true},
      {"Ctrl-Y restores the slashes", ClearToEnd, kDate, "-", "12/31/96", 4, "12/  /  ", 4,
       "12/  /  ", true},
      {"Ctrl-Y without a picture", ClearToEnd, kText, "", "abcdef", 3, "ab    ", 3, "ab    ",
       true},
      {"repaint puts the literals back", RepaintText, kDate, "-", "12x31-96", 1, "12/31/96", 1,
       "12/31/96", false},
      {"word right to the next word", WordRight, kText, "", "abc def ", 1, "abc def ", 5,
       "~~~~~~~~", false},
      {"word right on the last word", WordRight, kText, "", "abc def ", 5, "abc def ", 7,
       "~~~~~~~~", false},
      {"word right in a blank field", WordRight, kText, "", "    ", 1, "    ", 1, "~~~~", false},
      {"word right over blanks", WordRight, kText, "", "a   b", 2, "a   b", 5, "~~~~~", false},
      {"word right at the last column", WordRight, kText, "", "ab cd", 5, "ab cd", 5, "~~~~~",
       false},
      {"word right not in a picture", WordRight, kDate, "-", "12/31/96", 1, "12/31/96", 1,
       "~~~~~~~~", false},
      {"word left from inside a word", WordLeft, kText, "", "ab cd ef", 8, "ab cd ef", 4,
       "~~~~~~~~", false},
      {"word left from a word's start", WordLeft, kText, "", "ab cd ef", 7, "ab cd ef", 4,
       "~~~~~~~~", false},
      {"word left from the second word", WordLeft, kText, "", "abc def", 5, "abc def", 1,
       "~~~~~~~", false},
      {"word left on the first word", WordLeft, kText, "", "abc def", 3, "abc def", 1,
       "~~~~~~~", false},
      {"word left over leading blanks", WordLeft, kText, "", "   abc", 4, "   abc", 1, "~~~~~~",
       false},
      {"word left not in a picture", WordLeft, kDate, "-", "12/31/96", 4, "12/31/96", 4,
       "~~~~~~~~", false},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    Field(c.type, c.picture, c.text, c.pos);
    Unit().SGChanged = false;
    c.op(editor);
    EXPECT_EQ(editor.EditText, c.after);
    EXPECT_EQ(CursorPos(), c.posAfter);
    EXPECT_EQ(Cells(), c.cells);
    EXPECT_EQ(Unit().SGChanged, c.changed);
  }
}

// IsLiteralAt takes a screen column, not a position in the text. With "/9/" the columns first and
// first + 2 are literals, and the neighbours just outside the field are not.
TEST_F(EditOps, LiteralTestsStopAtTheFieldsEdges) {
  Field(kText, "/9/", "/1/", 1);  // literals on both edges
  const int first = field->ValueCol;
  EXPECT_FALSE(IsLiteralAt(editor, first - 1));
  EXPECT_TRUE(IsLiteralAt(editor, first));
  EXPECT_FALSE(IsLiteralAt(editor, first + 1));
  EXPECT_TRUE(IsLiteralAt(editor, first + 2));
  EXPECT_FALSE(IsLiteralAt(editor, first + 3));
  // The text still has a slash in this column; without a picture it is ordinary text.
  read.Picture.clear();
  EXPECT_FALSE(IsLiteralAt(editor, first));
}

TEST_F(EditOps, PaintingWrapsPastColumnEighty) {
  textVar = "abcdefghij";
  // Ten cells from column 76 put five on row 5 and five on row 6. Inserting 'x' at the front
  // pushes 'j' out, leaving "xabcd" above "efghi".
  Define(&textVar, kText, 10, 0, 76, 5);
  SetText("abcdefghij", 1);
  console::Unit().InsertMode = true;
  ASSERT_TRUE(TypeChar(editor, 'x'));
  EXPECT_EQ(rig->RowText(5, 76, 5), "xabcd");
  EXPECT_EQ(rig->RowText(6, 1, 5), "efghi");
  EXPECT_EQ(rig->AttrAt(6, 5), EditColor());
  console::Unit().InsertMode = false;
  // The cursor becomes 76 + 7 - 1 = 82, which is column 2 of row 6.
  SetText("abcdefghij", 7);  // the first cell on the next row
  ASSERT_TRUE(TypeChar(editor, 'y'));
  EXPECT_EQ(rig->CharAt(6, 2), 'y');
}

TEST_F(EditOps, ChangesReachTheDisplayUnderAMultitasker) {
  Boot(On(pc::Adapter::VGAColor, true));
  // Without an active shadow buffer the checks below would pass without testing that changes get
  // from it to the display.
  ASSERT_TRUE(console::Unit().ShadowBufferActive);
  textVar = "abc";
  Define(&textVar, kText, 3);
  SetText("abc", 1);
  DeleteChar(editor);
  EXPECT_EQ(rig->RowText(field->Row, field->ValueCol, 3), "bc ");
  // DeleteChar left the cursor on position 1, so 'z' replaces the 'b' that moved there.
  TypeChar(editor, 'z');
  EXPECT_EQ(rig->RowText(field->Row, field->ValueCol, 3), "zc ");
}

TEST_F(EditOps, ActiveGetColorPaintsWhenSet) {
  Field(kText, "", "ab", 1);
  // Rebind copied the edit colour before this call, so the new colour has to be picked up at
  // painting time. Foreground 14 and background 4 combine to 4 * 16 + 14 = 0x4E.
  console::SetActiveGetColor(14, 4);
  TypeChar(editor, 'z');
  EXPECT_EQ(rig->AttrAt(field->Row, field->ValueCol), 0x4E);
}

struct NumberCase {
  const char* name;
  uint8_t width, decimals;
  std::string text;
  int pos;
  std::string after;
  int posAfter;
  uint8_t country = 0;
};

// The integer part is what stands before the cursor. With width 8 and 2 decimals the separator
// belongs in column 8 - 2 = 6, so "12" moves to columns 4 and 5 and the cursor ends on the
// separator. Zeros after a lone minus are dropped. Width 3 with 2 decimals leaves no column for an
// integer part, so text and cursor stay.
TEST_F(EditOps, AlignDecimalRightAlignsTheIntegerPart) {
  const std::vector<NumberCase> cases = {
      {"one and two", 8, 2, "12. 0.00", 3, "   12.00", 6},
      {"a minus sign alone", 8, 2, "-.  0.00", 2, "    -.00", 6},
      {"a minus sign and zeros", 8, 2, "-00.0.00", 4, "    -.00", 6},
      {"a negative number", 8, 2, "-5. 0.00", 3, "   -5.00", 6},
      {"with a comma", 8, 2, "12, 0,00", 3, "   12,00", 6, 5},
      {"too narrow keeps the text", 3, 2, ".5 ", 1, ".5 ", 1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    SetCountry(c.country);
    Define(&realVar, kReal, c.width, c.decimals);
    SetText(c.text, c.pos);
    Mark();
    AlignDecimal(editor);
    EXPECT_EQ(editor.EditText, c.after);
    EXPECT_EQ(CursorPos(), c.posAfter);
    // Holds for the unchanged text too: the field is repainted even when nothing could be aligned.
    EXPECT_EQ(Cells(), c.after);
  }
}

struct ReformatCase {
  const char* name;
  uint8_t type, width, decimals;
  std::string text;
  int enterPos;
  uint8_t previousKey;
  bool confirmFull;
  std::string after;
};

// After a typed digit only the text before the cursor counts: "12   5" left at position 3 gives
// 12, and the 5 is lost. If nothing but blanks precede the cursor, the result is 0. After a cursor
// key or Backspace the whole text is the number. In the last column the cut would lose the final
// digit, "123456" becoming 12345, unless FieldFull is set under SGConfirm.
TEST_F(EditOps, ReformatNumberCutsAtTheCursorUnlessItWasMoved) {
  const std::vector<ReformatCase> cases = {
      {"typed at the start", kInteger, 6, 0, "12   5", 3, '2', false, "    12"},
      {"after Home the whole text", kInteger, 6, 0, "  1234", 3, 0x0B, false, "  1234"},
      {"after Right", kInteger, 6, 0, "  1234", 3, 0x04, false, "  1234"},
      {"after Backspace", kInteger, 6, 0, "  1234", 3, 0x08, false, "  1234"},
      {"after Left", kInteger, 6, 0, "  1234", 3, 0x13, false, "  1234"},
      {"after End", kInteger, 6, 0, "  1234", 3, 0xF0, false, "  1234"},
      {"typed, then cut to nothing", kInteger, 6, 0, "  1234", 3, '9', false, "     0"},
      {"last column cuts", kInteger, 6, 0, "123456", 6, '6', false, " 12345"},
      {"confirmed full field stays whole", kInteger, 6, 0, "123456", 6, '6', true, "123456"},
      {"real", kReal, 8, 2, "12  0.00", 3, '2', false, "   12.00"},
      {"too wide keeps the text", kReal, 3, 2, ".12", 3, '2', false, ".12"},
  };
  for (const ReformatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    if (c.type == kReal) {
      Define(&realVar, kReal, c.width, c.decimals);
    } else {
      Define(&intVar, kInteger, c.width, c.decimals);
    }
    SetText(c.text, c.enterPos);
    Unit().SGConfirm = c.confirmFull;
    // Set after Define, which replaces the editor with a fresh one and would lose the flag.
    editor.FieldFull = c.confirmFull;
    Mark();
    ReformatNumber(editor, editor.Cursor, c.previousKey);
    EXPECT_EQ(editor.EditText, c.after);
    EXPECT_EQ(Cells(), c.after);
  }
}

// The same cursor and key would cut a numeric field down to "12"; a text field is neither changed
// nor repainted.
TEST_F(EditOps, ReformatLeavesTextFieldsAlone) {
  Field(kText, "", "12 ab", 3);
  ReformatNumber(editor, editor.Cursor, '2');
  EXPECT_EQ(editor.EditText, "12 ab");
  EXPECT_EQ(Cells(), "~~~~~");
}

}  // namespace
