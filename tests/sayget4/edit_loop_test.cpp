// The field editor's key loop: the keys of its table over fields of every type, the modes that
// change them, hooks, the time-out and the choice of the next field.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/sayget4/read_fixture.h"
#include "errors/error_report.h"
#include "sayget4/edit_keys.h"

namespace {

using namespace sayget4;
namespace scan = pc::keys::scan;
// The scan codes of F1 to F10 follow one another, so F2 is one above F1 and F5 four above.
constexpr uint8_t kF2 = scan::kF1 + 1;
constexpr uint8_t kF5 = scan::kF1 + 4;

// Tests declare fields with SayGet, queue every key with Keys and only then call Edit, which runs
// until the field is left and answers the next field's index, or -1 when the READ ends. KeysLeft
// shows afterwards whether the editor stopped before or after the last queued key.
class EditLoop : public ReadFixture {
 protected:
  // A fresh machine for each case of a table.
  void Fresh() {
    // The cases of a table share one test body, so each needs an empty field table and key queue:
    // Edit(1) must mean the field this case declared. The bell is set after the boot, since Boot
    // sets up the machine anew.
    Boot();
    console::SetBell(kBellHz, 1, 10);
  }
  // Three integer fields of width 5 holding 11, 22 and 33 at column 10 of rows 5 to 7.
  void ThreeIntegers() {
    // Three different values show which variable a field was loaded from and whether a neighbour
    // was touched. Field indexes count from 1, so field 2 is numbers[1] on row 6.
    numbers[0] = 11;
    numbers[1] = 22;
    numbers[2] = 33;
    for (uint8_t i = 0; i < 3; ++i) SayGet(10, static_cast<uint8_t>(5 + i), "", &numbers[i], kInteger, 5, 0);
  }
  // The fields keep pointers to these variables, so they live in the fixture, where they outlast
  // ThreeIntegers and where hooks can change them.
  int16_t numbers[3] = {};
};

// --- the key table over three integer fields ---

struct KeyCase {
  const char* name;
  uint8_t field;                            // the field edited
  std::vector<std::string_view> keys;
  int16_t value;                            // what the field stores
  // An index counts from 1; -1 means the READ ends.
  int16_t next;                             // the index EditField answers
  // In the table -2 goes with leaving backwards past field 1 or by PgUp, -1 with PgDn or an exit
  // key, 1 with Ctrl-Q and 2 with Esc. It stays 0 when another field follows, and also after Down
  // on the last field, Ctrl-W and Ctrl-End.
  int8_t exitCode;
  int lastKey = -1;                         // SGLastKey afterwards; -1: not checked
  // Runs once the fields exist and before any key is queued, for switches that a case needs.
  std::function<void()> setup = nullptr;
};

TEST_F(EditLoop, KeysOfTheTableStoreAndChooseTheNextField) {
  // Field 2 shows "   22" in five columns. End puts the cursor on the last 2, so Del leaves "   2
  // ", stored as 2, and an inserted 9 pushes that 2 out, giving 29 and filling the last position,
  // which leaves the field without Enter. Four Rights reach the last column and the fifth leaves.
  // F11 has scan code 133, and 133 + 128 = 261 would be 5, Ctrl-E, if cut to eight bits.
  const std::vector<KeyCase> cases = {
      {"typing the last position leaves forwards", 2, {"12345"}, 12345, 3, 0},
      {"Enter after typing right-aligns what stands before the cursor", 2, {"1", "Enter"}, 1, 3, 0},
      {"Enter alone stores the value", 2, {"Enter"}, 22, 3, 0},
      {"Ctrl-J is Enter", 2, {"Ctrl-J"}, 22, 3, 0},
      {"Up on field 1 ends the READ", 1, {"Up"}, 11, -1, -2},
      {"Up goes back", 2, {"Up"}, 22, 1, 0},
      {"Shift-Tab goes back", 2, {"Shift-Tab"}, 22, 1, 0},
      {"Shift-Tab on field 1 ends the READ", 1, {"Shift-Tab"}, 11, -1, -2},
      {"Ctrl-E goes back", 2, {"Ctrl-E"}, 22, 1, 0},
      {"Down on the last field ends the READ, exit code unchanged", 3, {"Down"}, 33, -1, 0},
      {"Tab goes on", 2, {"Tab"}, 22, 3, 0},
      {"Ctrl-X goes on", 2, {"Ctrl-X"}, 22, 3, 0},
      {"Left at the first column of a later field goes back", 2, {"Left"}, 22, 1, 0},
      {"Left at the first column of field 1 ends the READ", 1, {"Left"}, 11, -1, -2},
      {"Ctrl-S is Left", 1, {"Ctrl-S"}, 11, -1, -2},
      {"Right past the last column goes on", 2, {"Right", "Right", "Right", "Right", "Right"}, 22, 3, 0},
      {"Ctrl-D is Right", 2, {"Ctrl-D", "Ctrl-D", "Ctrl-D", "Ctrl-D", "Ctrl-D"}, 22, 3, 0},
      {"Ctrl-R goes to field 1", 3, {"Ctrl-R"}, 33, 1, 0},
      {"Ctrl-C goes to the last field", 1, {"Ctrl-C"}, 11, 3, 0},
      {"Ctrl-W ends the READ", 2, {"Ctrl-W"}, 22, -1, 0},
      {"Ctrl-End ends the READ", 2, {"Ctrl-End"}, 22, -1, 0},
      {"PgUp ends the READ", 2, {"PgUp"}, 22, -1, -2},
      {"PgDn ends the READ", 2, {"PgDn"}, 22, -1, -1},
      {"0xF2 typed is PgUp", 2, {"\xF2"}, 22, -1, -2},
      {"0xF1 typed is PgDn", 2, {"\xF1"}, 22, -1, -1},
      {"0xF0 typed is End", 2, {"\xF0", "Del", "Enter"}, 2, 3, 0},
      {"Ctrl-Q stores the text as it stands", 2, {"9", "Ctrl-Q"}, 9, -1, 1},
      {"Esc does nothing while EscapeExits is off", 2, {"Esc", "Enter"}, 22, 3, 0},
      {"Esc ends the READ while EscapeExits is on", 2, {"5", "Esc"}, 5, -1, 2, -1, [] { console::EnableEscape(); }},
      {"Ctrl-U then Enter stores the variable's value", 2, {"7", "Ctrl-U", "Enter"}, 22, 3, 0},
      {"Ctrl-U then typing edits afresh", 2, {"7", "Ctrl-U", "4", "Enter"}, 4, 3, 0},
      {"End and Del", 2, {"End", "Del", "Enter"}, 2, 3, 0},
      {"End and Ctrl-G", 2, {"End", "Ctrl-G", "Enter"}, 2, 3, 0},
      {"End and Backspace", 2, {"End", "Backspace", "Enter"}, 2, 3, 0},
      {"Ctrl-H is Backspace", 2, {"End", "Ctrl-H", "Enter"}, 2, 3, 0},
      {"Backspace at the first column does nothing", 2, {"Backspace", "Enter"}, 22, 3, 0},
      {"Home", 2, {"End", "Home", "1", "Enter"}, 1, 3, 0},
      {"Ctrl-K is Home", 2, {"End", "Ctrl-K", "1", "Enter"}, 1, 3, 0},
      {"Ctrl-Y blanks to the end", 2, {"Ctrl-Y", "Enter"}, 0, 3, 0},
      {"Ins then typing inserts", 2, {"End", "Ins", "9"}, 29, 3, 0},
      {"Ctrl-V is Ins", 2, {"End", "Ctrl-V", "9"}, 29, 3, 0},
      {"Ctrl-Left, Ctrl-Right, Ctrl-B and Ctrl-Z do nothing", 2,
       {"Ctrl-Left", "Ctrl-Right", "Ctrl-B", "Ctrl-Z", "Enter"}, 22, 3, 0},
      {"an F-key without a procedure does nothing", 2, {"F3", "Shift-F1", "Enter"}, 22, 3, 0},
      {"an exit key stores the text unchecked", 2, {"5", "*"}, 5, -1, -1, '*', [] { Unit().SGExitKeys.set('*'); }},
      {"an extended exit key by its scan code", 2, {"PgDn"}, 22, -1, -1, scan::kPgDn,
       [] { Unit().SGExitKeys.set(scan::kPgDn); }},
      {"an extended exit key by its scan code + 128", 2, {"F1"}, 22, -1, -1, scan::kF1 + 128,
       [] { Unit().SGExitKeys.set(scan::kF1 + 128); }},
      {"an exit key by its translated code", 2, {"Up"}, 22, -1, -1, edit_keys::kUp,
       [] { Unit().SGExitKeys.set(edit_keys::kUp); }},
      {"F11 + 128 does not wrap onto Ctrl-E", 2, {"F11", "Enter"}, 22, 3, 0, edit_keys::kEnter,
       [] { Unit().SGExitKeys.set(edit_keys::kUp); }},
  };
  for (const KeyCase& c : cases) {
    Fresh();
    ThreeIntegers();
    if (c.setup) c.setup();
    for (std::string_view key : c.keys) Keys({key});
    const int16_t next = Edit(c.field);
    EXPECT_EQ(numbers[c.field - 1], c.value) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
    EXPECT_EQ(Unit().SGExitCode, c.exitCode) << c.name;
    if (c.lastKey >= 0) {
      EXPECT_EQ(Unit().SGLastKey, c.lastKey) << c.name;
    }
    // An empty queue proves that the field was not left before the case's last key; a key that
    // ended the edit too early would leave the others unread.
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
    // The field is shown again from its variable in the get colour.
    EXPECT_EQ(rig->RowText(4 + c.field, 10, 5), LongToText(c.value, 5)) << c.name;
    EXPECT_EQ(rig->AttrAt(4 + c.field, 10), console::Unit().EnhancedColor) << c.name;
  }
}

// --- every field type ---

struct Vars {
  // One variable for each storage type. A case uses just the member that Bind picks for its field
  // type, and the rest stay at zero.
  uint8_t u8 = 0;
  int8_t i8 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  double real = 0;
  std::string text;
};

// The pointer leads into v, so v must live until the edit is over. Logical, byte and character
// fields share u8, and the default covers the types kept as strings: text, date and time.
FieldVariable Bind(Vars& v, uint8_t type) {
  switch (type) {
    case kLogical: case kByte: case kCharacter: return &v.u8;
    case kShortInt: return &v.i8;
    case kWord: return &v.u16;
    case kInteger: return &v.i16;
    case kLongInt: return &v.i32;
    case kReal: return &v.real;
    default: return &v.text;
  }
}

// This switch must group the types as Bind does, or a case would read a member that the field
// never wrote. Reals are written with three decimals whatever the field shows, so 12.5 reads
// "12.500".
std::string Stored(const Vars& v, uint8_t type) {
  switch (type) {
    case kLogical: case kByte: return std::to_string(v.u8);
    case kCharacter: return std::string(1, static_cast<char>(v.u8));
    case kShortInt: return std::to_string(v.i8);
    case kWord: return std::to_string(v.u16);
    case kInteger: return std::to_string(v.i16);
    case kLongInt: return std::to_string(v.i32);
    case kReal: return RealToText(v.real, 0, 3);
    default: return v.text;
  }
}

struct TypeCase {
  const char* name;
  uint8_t type, width, decimals;
  std::vector<std::string_view> keys;
  std::string stored;
  // Gives the variable a value other than zero before the field is declared. The "logical false"
  // case starts from 1, so its 0 can only come from the key.
  std::function<void(Vars&)> initial = nullptr;
};

TEST_F(EditLoop, FieldsOfEveryTypeTakeTheirValue) {
  // Keys without Enter work where the typing fills the field: "200" fills width 3, "-2147483648"
  // all 11 columns, and the six digits of a date fill width 8 because the cursor jumps the two
  // separators. "7" in width 2 needs Enter. For text the last number is a switch: 1 trims the
  // blanks at both ends.
  const std::vector<TypeCase> cases = {
      {"logical true", kLogical, 1, 0, {"t"}, "1"},
      {"logical false", kLogical, 1, 0, {"n"}, "0", [](Vars& v) { v.u8 = 1; }},
      {"logical refuses other letters", kLogical, 1, 0, {"x", "Enter"}, "0"},
      {"byte", kByte, 3, 0, {"200"}, "200"},
      {"byte by Enter", kByte, 2, 0, {"7", "Enter"}, "7"},
      {"character", kCharacter, 1, 0, {"q"}, "q"},
      {"date, the cursor passing the separators", kDate, 8, 0, {"123196"}, "12/31/96"},
      {"time of width 5", kTime, 5, 0, {"1230"}, "12:30"},
      {"time of width 8, blanks become zeros", kTime, 8, 0, {"2", "Enter"}, "20:00:00"},
      {"real with decimals", kReal, 8, 2, {"12.5", "Enter"}, "12.500"},
      {"real, a minus sign first", kReal, 8, 2, {"-5", "Enter"}, "-5.000"},
      {"real without decimals drops the separator", kReal, 5, 0, {"1.", "Enter"}, "1.000"},
      {"text keeps its trailing blanks", kText, 10, 0, {"hello", "Enter"}, "hello     "},
      {"text with trimming", kText, 10, 1, {"  hi", "Enter"}, "hi"},
      {"word", kWord, 5, 0, {"65535"}, "65535"},
      {"integer with a minus sign", kInteger, 6, 0, {"-123", "Enter"}, "-123"},
      {"short integer", kShortInt, 4, 0, {"-100"}, "-100"},
      {"long integer", kLongInt, 11, 0, {"-2147483648"}, "-2147483648"},
  };
  for (const TypeCase& c : cases) {
    Fresh();
    Vars v;
    if (c.initial) c.initial(v);
    SayGet(10, 5, "", Bind(v, c.type), c.type, c.width, c.decimals);
    for (std::string_view key : c.keys) Keys({key});
    // The case's field is the only one, so leaving it forwards ends the READ and the answer is -1.
    EXPECT_EQ(Edit(1), -1) << c.name;
    EXPECT_EQ(Stored(v, c.type), c.stored) << c.name;
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
  }
}

TEST_F(EditLoop, TextKeysAndTheFirstKeyOfAField) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::string stored;
    std::function<void(GetField&)> setup = nullptr;
  };
  // The text is "abc def" in ten columns, and typing overwrites. Ctrl-F moves from a to d, so x
  // gives "abc xef". With ClearOnType a Right as the first key uses up the clearing, so the x
  // after it replaces only the b.
  const std::vector<Case> cases = {
      {"Ctrl-T deletes the word at the cursor", {"Ctrl-T", "Enter"}, " def      "},
      {"Ctrl-F goes to the next word", {"Ctrl-F", "x", "Enter"}, "abc xef   "},
      {"Ctrl-A goes to the word before", {"Ctrl-F", "Ctrl-A", "x", "Enter"}, "xbc def   "},
      {"Ctrl-Home and Ctrl-L do nothing outside a memo", {"Ctrl-Home", "Ctrl-L", "x", "Enter"}, "xbc def   "},
      {"ClearOnType: a character first clears the field", {"x", "Enter"}, "x         ",
       [](GetField& f) { f.ClearOnType = true; }},
      {"ClearOnType: only the first key", {"Right", "x", "Enter"}, "axc def   ",
       [](GetField& f) { f.ClearOnType = true; }},
      {"picture function K clears like ClearOnType", {"x", "Enter"}, "x         ",
       [](GetField& f) { f.PictureFunction = 'K'; }},
      {"picture function E starts after the text", {"x", "Enter"}, "abc defx  ",
       [](GetField& f) { f.PictureFunction = 'E'; }},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string text = "abc def";
    SayGet(10, 5, "", &text, kText, 10, 0);
    // The field's record exists only after SayGet, so its options are set here, before the edit
    // reads them.
    if (c.setup) c.setup(Field(1));
    for (std::string_view key : c.keys) Keys({key});
    EXPECT_EQ(Edit(1), -1) << c.name;
    EXPECT_EQ(text, c.stored) << c.name;
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
  }
}

TEST_F(EditLoop, AFieldAtColumnZeroIsLeftBackwardsByLeft) {
  // The cursor column is signed: one left of column 0 is -1, not a column far to the right.
  ThreeIntegers();
  int16_t n = 5;
  SayGet(0, 9, "", &n, kInteger, 5, 0);
  // The case rests on the empty prompt leaving the value at column 0 itself; if it moved right,
  // Left would not test the signed column.
  ASSERT_EQ(Field(4).ValueCol, 0);
  Keys({"Left"});
  EXPECT_EQ(Edit(4), 3);
}

TEST_F(EditLoop, RealFieldAlignsOnTheSeparatorAndRefusesMisplacedSigns) {
  double value = 0;
  SayGet(10, 5, "", &value, kReal, 8, 2);
  std::vector<std::string> shown;
  std::vector<int> cursorCols;
  // F2 serves as a probe: its procedure notes what the screen shows at that moment and changes
  // nothing in the field.
  OnKey(kF2, [&] {
    shown.push_back(rig->RowText(5, 10, 8));
    cursorCols.push_back(pc::WhereX());
  });
  // End before Enter: a cursor movement, so Enter does not cut the number at the cursor.
  Keys({"1", "2", ".", "F2", "Home", "Right", "-", "F2", "End", "Enter"});
  Edit(1);
  // Both entries are read below, so the test must stop here if F2 did not run twice. In width 8
  // with two decimals the separator is the sixth position, column 15, so typing it moves 12 up
  // against it and puts the cursor on column 16.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "   12.00");
  EXPECT_EQ(cursorCols[0], 16) << "on the first decimal";
  EXPECT_EQ(shown[1], "   12.00") << "a minus sign after the first position is dropped";
  EXPECT_EQ(Bells(), 0) << "silently";
  EXPECT_EQ(value, 12.0);
}

// --- modes ---

TEST_F(EditLoop, ConfirmHoldsAFullFieldUntilEnter) {
  // "123" fills the three columns. Without SGConfirm the field is left at the 3, so the probe
  // never runs. With it the cursor stays on column 10 + 3 - 1 = 12, the bell rings once, and Enter
  // is needed to leave.
  for (bool confirm : {false, true}) {
    Fresh();
    int16_t n = 0;
    SayGet(10, 5, "", &n, kInteger, 3, 0);
    Unit().SGConfirm = confirm;
    int heldAt = 0;
    OnKey(kF2, [&] { heldAt = pc::WhereX(); });
    Keys({"123", "F2", "Enter"});
    EXPECT_EQ(Edit(1), -1);
    EXPECT_EQ(n, 123);
    if (confirm) {
      EXPECT_EQ(heldAt, 12) << "held on the last position";
      EXPECT_EQ(Bells(), 1);
      EXPECT_EQ(KeysLeft(), 0u);
    } else {
      EXPECT_EQ(KeysLeft(), 2u) << "left at once, F2 and Enter unread";
    }
  }
}

TEST_F(EditLoop, ConfineKeepsTheCursorKeysInTheField) {
  ThreeIntegers();
  Unit().SGConfine = true;
  std::vector<int> cols;
  OnKey(kF2, [&] { cols.push_back(pc::WhereX()); });
  // Any of these keys would leave field 2 from its first column without SGConfine; here the cursor
  // is still on column 10 at the first F2. Seven Rights are more than the width of 5, so the
  // second F2 shows the stop at column 14.
  Keys({"Up", "Down", "Tab", "Shift-Tab", "Left", "Left", "F2"});
  for (int i = 0; i < 7; ++i) Keys({"Right"});
  Keys({"F2", "Enter"});
  EXPECT_EQ(Edit(2), 3) << "Enter still leaves";
  EXPECT_EQ(cols, (std::vector<int>{10, 14}));
  EXPECT_EQ(Unit().SGExitCode, 0);
}

// With one field the first and the last are the field being edited, so there is no other to go to
// and the READ ends.
TEST_F(EditLoop, CtrlRAndCtrlCWithOneFieldEndTheRead) {
  for (const char* key : {"Ctrl-R", "Ctrl-C"}) {
    Fresh();
    int16_t n = 5;
    SayGet(10, 5, "", &n, kInteger, 5, 0);
    Keys({key});
    EXPECT_EQ(Edit(1), -1) << key;
  }
}

TEST_F(EditLoop, EndGoesAfterTheTextOrOnTheLastColumn) {
  struct Case {
    std::string initial;
    std::vector<std::string_view> keys;
    std::string stored;
  };
  // End lands on the first column of an empty field and after the b of "ab". "abcdef" has no room
  // after it, so the cursor stands on the f, which z replaces; that fills the last position and
  // leaves without Enter.
  for (const Case& c : std::vector<Case>{{"", {"End", "x", "Enter"}, "x     "},
                                         {"ab", {"End", "x", "Enter"}, "abx   "},
                                         {"abcdef", {"End", "z"}, "abcdez"}}) {
    Fresh();
    std::string text = c.initial;
    SayGet(10, 5, "", &text, kText, 6, 0);
    for (std::string_view key : c.keys) Keys({key});
    EXPECT_EQ(Edit(1), -1) << c.initial;
    EXPECT_EQ(text, c.stored) << c.initial;
  }
}

TEST_F(EditLoop, TheCursorWrapsPastColumn80) {
  std::string text;
  SayGet(75, 5, "", &text, kText, 10, 0);
  std::vector<std::pair<int, int>> at;
  OnKey(kF2, [&] { at.push_back(ConsoleCursor()); });
  Keys({"F2", "12345", "F2", "6", "F2", "Enter"});
  Edit(1);
  // Columns 75 to 80 hold six characters of the ten. Five typed characters bring the cursor to
  // column 80, and the sixth sends it to column 1 of the row below.
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{75, 5}, {80, 5}, {1, 6}}));
  EXPECT_EQ(text, "123456    ");
}

// --- the checks when a field is left ---

TEST_F(EditLoop, CtrlWOutOfRangeStaysAndTheNextLeaveEndsTheRead) {
  uint8_t a = 0, b = 0;
  SayGet(10, 5, "", &a, kByte, 3, 0);  // range 0 .. 255
  SayGet(10, 6, "", &b, kByte, 3, 0);
  // Taken before the edit, to compare once the range message has come and gone.
  const std::string messageRow = rig->RowText(1);
  // x ends the range message, which also discards the keys typed ahead: the rest come later.
  Keys({"30", "Ctrl-W", "x"});
  // The pause makes 255 arrive after the message is over. The field showed "  0", so 30 typed over
  // it made 300, and Ctrl-W takes the whole text, not only what stands before the cursor. The
  // refused Ctrl-W is remembered: when 255 fills the field, the READ ends instead of going on to
  // field 2.
  host().Pause(100);
  Keys({"255"});
  EXPECT_EQ(Edit(1), -1) << "the full field's leave ends the READ";
  EXPECT_EQ(a, 255);
  EXPECT_EQ(Unit().SGExitCode, 0);
  EXPECT_EQ(Bells(), 1);
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(rig->RowText(1), messageRow) << "the message row is restored";
}

TEST_F(EditLoop, RangeMessageCanBeSwitchedOff) {
  uint8_t a = 0;
  SayGet(10, 5, "", &a, kByte, 3, 0);
  Unit().SGRangeMessage = false;
  // 300 fills the field and is refused with a bell. With the message on, Home would be the key
  // that ends it. Here Home moves the cursor, and Enter keeps only the 1 before it.
  Keys({"300", "Home", "1", "Enter"});  // no key is taken by a message
  EXPECT_EQ(Edit(1), -1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(Bells(), 1);
}

TEST_F(EditLoop, CtrlWOnAnInvalidDateStoresItUnlessTheFieldMustBeFilled) {
  for (bool mustFill : {false, true}) {
    Fresh();
    std::string date, other;
    SayGet(10, 5, "", &date, kDate, 8, 0);
    SayGet(10, 6, "", &other, kText, 4, 0);
    Field(1).MustFill = mustFill;
    // 1331 gives "13/31/  ", whose month does not exist. Ctrl-W stores it all the same unless
    // MustFill is set; then the field is kept, Ctrl-U brings back the empty date, and the six new
    // digits fill it. The READ then ends at field 1, as Ctrl-W asked.
    Keys({"1331", "Ctrl-W"});
    if (mustFill) Keys({"Ctrl-U", "123196"});
    EXPECT_EQ(Edit(1), -1) << mustFill;
    EXPECT_EQ(date, mustFill ? "12/31/96" : "13/31/  ") << mustFill;
    EXPECT_EQ(Bells(), mustFill ? 2 : 1) << "the date test rings, a rejection rings again";
  }
}

TEST_F(EditLoop, AnInvalidDateLeftByTypingIsRejected) {
  std::string date;
  SayGet(10, 5, "", &date, kDate, 8, 0);
  // The sixth digit fills the field with 13/31/96, and leaving by typing is refused where Ctrl-W
  // would store. Without Ctrl-U, Enter would meet the same date again.
  Keys({"133196", "Ctrl-U", "Enter"});
  EXPECT_EQ(Edit(1), -1);
  EXPECT_EQ(date, "  /  /  ") << "the empty date after the undo is valid";
  EXPECT_EQ(Bells(), 2);
}

// --- hooks ---

TEST_F(EditLoop, EnterProcThatLeavesPassesTheFieldOverInTheDirectionOfTravel) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    int16_t first, third;
  };
  // Ctrl-Y blanks the field where the READ came to rest, so the variable that becomes 0 tells
  // which way field 2 was passed. With Enter, Up the READ goes 1, 2, 3, then 2 again and on to 1,
  // so numbers[0] is 0. Left enters field 2 from field 3 too, but it is then passed forwards, back
  // to field 3.
  const std::vector<Case> cases = {
      {"reached forwards, passed forwards", {"Enter", "Ctrl-Y", "PgDn"}, 11, 0},
      {"reached upwards, passed upwards", {"Enter", "Up", "Ctrl-Y", "PgDn"}, 0, 33},
      {"reached by Shift-Tab, passed upwards", {"Enter", "Shift-Tab", "Ctrl-Y", "PgDn"}, 0, 33},
      {"reached by Left, passed forwards", {"Enter", "Left", "Ctrl-Y", "PgDn"}, 11, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    ThreeIntegers();
    int entered = 0;
    OnEnter(2, [&] {
      ++entered;
      *Unit().SGEditBuffer = "   77";  // stored as the field is passed over
      Unit().SGLeaveField = true;
    });
    for (std::string_view key : c.keys) Keys({key});
    ReadGets();
    EXPECT_EQ(numbers[0], c.first) << c.name;
    EXPECT_EQ(numbers[1], 77) << c.name;
    EXPECT_EQ(numbers[2], c.third) << c.name;
    // Ctrl-Y and PgDn act where the READ came to rest; every key before them leads into field 2
    // once. Four keys therefore mean two entries.
    EXPECT_EQ(entered, static_cast<int>(c.keys.size()) - 2) << c.name;
  }
}

TEST_F(EditLoop, EnterProcThatTerminatesEndsTheRead) {
  ThreeIntegers();
  // No key is queued: the flag alone has to end the READ before the editor waits for one.
  OnEnter(1, [] { Unit().SGTerminate = true; });
  ReadGets();
  EXPECT_EQ(Unit().SGExitCode, -1);
  EXPECT_EQ(numbers[0], 11);
}

TEST_F(EditLoop, EnterProcMayChangeTheVariableAndRepaint) {
  ThreeIntegers();
  OnEnter(1, [this] {
    numbers[0] = 44;
    numbers[2] = 55;
    Unit().SGRepaint = true;
  });
  std::string third;
  OnKey(kF2, [&] { third = rig->RowText(7, 10, 5); });
  Keys({"F2", "Enter"});
  EXPECT_EQ(Edit(1), 2);
  EXPECT_EQ(third, "   55");
  // Had the editor kept the text loaded before the hook, Enter would have written 11 back over the
  // 44.
  EXPECT_EQ(numbers[0], 44) << "the text was loaded again";
}

TEST_F(EditLoop, KeyProcedureSeesTheFieldAndAnswersThroughTheFlags) {
  struct Case {
    const char* name;
    std::function<void()> answer;
    std::vector<std::string_view> after;  // keys after the procedure
    int16_t next;
    int8_t exitCode;
    std::string stored;
  };
  // Whatever length of text a procedure hands back, the editor goes on with Width characters.
  const std::vector<Case> cases = {
      {"a text handed back longer is cut", [] { *Unit().SGEditBuffer = "toolong"; }, {"End", "z"}, 3, 0, "toz"},
      {"a shorter one is padded", [] { *Unit().SGEditBuffer = "a"; }, {"Right", "Right", "z"}, 3, 0, "a z"},
      {"an empty one is blanks", [] { Unit().SGEditBuffer->clear(); }, {"Enter"}, 3, 0, "   "},
      {"SGTerminate ends the READ", [] { Unit().SGTerminate = true; }, {}, -1, -1, "abc"},
      {"SGLeaveField leaves forwards", [] { Unit().SGLeaveField = true; }, {}, 3, 0, "abc"},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string texts[3] = {"x", "abc", "y"};
    for (uint8_t i = 0; i < 3; ++i) SayGet(10, static_cast<uint8_t>(5 + i), "", &texts[i], kText, 3, 0);
    // SGEditBuffer is pointed at a string that no edit of field 2 uses, so the checks can tell
    // that the editor saves the pointer in SavedEditBuffer for the edit and restores it
    // afterwards.
    std::string* before = &texts[0];  // any earlier value
    Unit().SGEditBuffer = before;
    bool sawField = false;
    const GetField* second = &Field(2);  // the hook runs on a level of its own
    // While the procedure runs, level 2 is open and has no fields yet, and SGEditBuffer points to
    // the text under edit. What the procedure does to that text or to the flags is taken up when
    // it returns: "toolong" becomes "too", End stops on its last o, and z makes "toz".
    OnKey(kF5, [&] {
      sawField = Unit().SGFieldNumber == 2 && *Unit().SGEditBuffer == "abc" && second->SavedEditBuffer == before &&
                 Unit().GetLevel == 2 && Unit().GetCount[2] == 0;
      c.answer();
    });
    Keys({"F5"});
    for (std::string_view key : c.after) Keys({key});
    EXPECT_EQ(Edit(2), c.next) << c.name;
    EXPECT_TRUE(sawField) << c.name;
    EXPECT_EQ(Unit().SGEditBuffer, before) << c.name << ": put back after the procedure";
    EXPECT_EQ(texts[1], c.stored) << c.name;
    EXPECT_EQ(Unit().SGExitCode, c.exitCode) << c.name;
    EXPECT_EQ(Unit().GetLevel, 1) << c.name;
    // Seven columns are read for a field of three because "toolong" has seven letters; its tail
    // would show here if it had been painted.
    EXPECT_EQ(rig->RowText(6, 10, 7), c.stored + "    ") << c.name << ": nothing painted beyond the field";
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
  }
}

TEST_F(EditLoop, ValidProcVerdictKeepsTheUserInTheField) {
  ThreeIntegers();
  int calls = 0;
  OnValid(2, [&] {
    ++calls;
    // The first call refuses and the second accepts, so the second Enter can leave. End had moved
    // the cursor away first, so column 10 at F2 shows that the refusal moved it back.
    Unit().SGValid = calls > 1;
  });
  std::vector<int> cols;
  OnKey(kF2, [&] { cols.push_back(pc::WhereX()); });
  Keys({"End", "Enter", "F2", "Enter"});
  EXPECT_EQ(Edit(2), 3);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cols, std::vector<int>{10}) << "back on the first column";
}

TEST_F(EditLoop, ValidProcThatRepaintsAndRefusesLeavesTheVariablesOnShow) {
  // The field's own text first, then every field from its variable: the refused field shows
  // its variable's value while the user goes on editing its text.
  ThreeIntegers();
  OnValid(2, [this] {
    numbers[2] = 55;
    Unit().SGRepaint = true;
    // The hook refuses every time, so Enter can never leave this field. Ctrl-Q has to end the
    // edit, since it stores the text without needing the verdict.
    Unit().SGValid = false;
  });
  std::string second, third;
  OnKey(kF2, [&] {
    second = rig->RowText(6, 10, 5);
    third = rig->RowText(7, 10, 5);
  });
  // After the refusal the 7 is in the edit text only and numbers[1] is still 22, which is what the
  // repaint shows.
  Keys({"7", "Enter", "F2", "Ctrl-Q"});
  EXPECT_EQ(Edit(2), -1);
  EXPECT_EQ(second, "   22");
  EXPECT_EQ(third, "   55");
  EXPECT_EQ(numbers[1], 7) << "the edit text is what Ctrl-Q stores";
}

TEST_F(EditLoop, NextFieldFromAHookOverridesTheDirection) {
  ThreeIntegers();
  // Enter on field 3, the last, would end the READ with -1, so an answer of 1 can only come from
  // the hook.
  OnValid(3, [] { Unit().SGNextField = 1; });
  Keys({"Enter"});
  EXPECT_EQ(Edit(3), 1);
}

TEST_F(EditLoop, NextFieldBeyondTheTableRaisesError212) {
  int16_t a = 1, b = 2;
  SayGet(10, 5, "", &a, kInteger, 5, 0);
  SayGet(10, 6, "", &b, kInteger, 5, 0);
  OnValid(1, [] { Unit().SGNextField = 5; });
  Keys({"Enter"});
  // Standard error is captured around the whole run, because the error ends the program inside
  // Edit and ExitCodeOf hands back its exit code.
  testing::internal::CaptureStderr();
  const int code = ExitCodeOf([&] { Edit(1); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 212);
  EXPECT_NE(err.find("Error # 212 (Request beyond range)"), std::string::npos) << err;
  EXPECT_NE(err.find("SGNextField = 5\nValid Range = 1..2 [ReadGets]\n"), std::string::npos) << err;
  int found = 0;
  // The search stops at row 24 because the line below each match is read too, and the screen has
  // 25 rows.
  for (int row = 1; row < 25; ++row) {
    if (rig->RowText(row, 1, 15) == "SGNextField = 5") {
      found = row;
      EXPECT_EQ(rig->RowText(row + 1, 1, 29), "Valid Range = 1..2 [ReadGets]");
    }
  }
  EXPECT_NE(found, 0) << "the report's context on the screen";
}

// As ErrorHook this lets an error return to its caller instead of ending the program, so a test
// can see how the editor carries on.
void IgnoreError() {}

TEST_F(EditLoop, NextFieldBeyondTheTableEndsTheReadWhenTheErrorReturns) {
  int16_t a = 1;
  SayGet(10, 5, "", &a, kInteger, 5, 0);
  errors::Unit().ErrorHook = IgnoreError;
  OnValid(1, [] { Unit().SGNextField = 2; });
  Keys({"9", "Enter"});
  EXPECT_EQ(Edit(1), -1);
  EXPECT_EQ(errors::Unit().ErrorCode, 212);
  // The typed 9 is kept: a bad choice of next field does not undo the storing.
  EXPECT_EQ(a, 9);
}

// The memo editor of a memo unit: it writes its reference in place.
int memoCalls = 0;
// MemoEditor is a plain function and cannot capture, so it reports through globals. These outlive
// a test, so each test that counts calls sets memoCalls to 0 first.
uint8_t memoLevel = 0;
std::string memoTitle;
void MemoEditor(uint32_t& memo, std::string_view title) {
  ++memoCalls;
  memoLevel = Unit().GetLevel;
  memoTitle = title;
  memo = 0x1234;
}

TEST_F(EditLoop, CtrlHomeOnAMemoFieldRunsTheMemoEditorOnALevelOfItsOwn) {
  errors::Unit().SGMemoEditor = MemoEditor;
  memoCalls = 0;
  MemoRef memo = 0;
  SayGet(10, 5, "", &memo, kMemo, 0, 0);
  // Ctrl-Home runs the editor, x and Del must leave the memo's reference alone, and Right leaves
  // the field at once.
  Keys({"Ctrl-Home", "x", "Del", "Right"});
  EXPECT_EQ(Edit(1), -1);
  EXPECT_EQ(memoCalls, 1);
  EXPECT_EQ(memoLevel, 2);
  EXPECT_EQ(memoTitle, "");
  EXPECT_EQ(memo, 0x1234u);
  EXPECT_EQ(rig->RowText(5, 10, 4), "MEMO");
  EXPECT_EQ(Unit().GetLevel, 1);
}

TEST_F(EditLoop, MemoEditorIsSkippedWhenNoLevelCanBeOpened) {
  errors::Unit().SGMemoEditor = MemoEditor;
  memoCalls = 0;
  errors::Unit().ErrorHook = IgnoreError;
  // Five levels on top of the first make 6, the highest there is. The hook is set before that, so
  // the error 220 raised when Ctrl-Home asks for a seventh returns to the editor.
  for (int i = 0; i < 5; ++i) OpenGetLevel();
  ASSERT_EQ(Unit().GetLevel, 6);
  MemoRef memo = 7;
  SayGet(10, 5, "", &memo, kMemo, 0, 0);
  Keys({"Ctrl-Home", "Enter"});
  EXPECT_EQ(Edit(1), -1);
  EXPECT_EQ(memoCalls, 0);
  EXPECT_EQ(errors::Unit().ErrorCode, 220);
  EXPECT_EQ(memo, 7u);
  // As no level was opened, none may be closed: closing one here would drop to level 5 and lose
  // the field being edited.
  EXPECT_EQ(Unit().GetLevel, 6);
  EXPECT_EQ(Unit().GetCount[6], 1) << "the READ's own field is still there";
}

TEST_F(EditLoop, EditBufferOutlivesTheEditThatSetIt) {
  std::string text = "abc";
  SayGet(10, 5, "", &text, kText, 3, 0);
  Unit().SGExitKeys.set('*');
  // x overwrites the a, then the exit key ends the edit. The text is read through the pointer
  // after Edit has returned, so the buffer must not be local to it.
  Keys({"x", "*"});
  Edit(1);
  ASSERT_NE(Unit().SGEditBuffer, nullptr);
  EXPECT_EQ(*Unit().SGEditBuffer, "xbc");
  EXPECT_TRUE(Unit().SGTerminate);
}

// --- the time-out ---

TEST_F(EditLoop, TimeOutEndsTheReadAndStoresTheText) {
  struct Case {
    const char* name;
    uint16_t seconds;
    uint64_t startMs;   // time of day at the start
    int pauseMs;        // a key this long after the start, then the time-out anew
  };
  // A day has 86,400,000 ms. Starting 2.5 s before its end, a 5 s time-out falls due 2.5 s into
  // the next day, where the clock reads less than at the start.
  const uint64_t nearMidnight = 86'400'000ull - 2'500;
  const std::vector<Case> cases = {
      {"5 s", 5, 9ull * 3'600'000, -1},
      {"5 s across midnight", 5, nearMidnight, -1},
      {"a key starts it again", 5, 9ull * 3'600'000, 3'000},
      {"40000 s, beyond a signed 16-bit count", 40'000, 9ull * 3'600'000, -1},
  };
  for (const Case& c : cases) {
    Fresh();
    // The subtraction is unsigned, so startMs must not lie before the time at which the fresh host
    // starts.
    host().Advance(c.startMs - host().Now());
    // The limit is above 40000 s, the longest time-out in the table. That count would be -25536 in
    // a signed 16-bit number.
    host().idleLimitMs = 50'000ull * 1000;
    int16_t n = 0;
    SayGet(10, 5, "", &n, kInteger, 5, 0);
    Unit().SGTimeout = c.seconds;
    Keys({"4", "2"});
    if (c.pauseMs >= 0) {
      // Pause only puts a gap in the queue; the time passes during ReadGets. The 7 comes after 3 s
      // and starts the 5 s again, so the READ ends after about 8 s with 427 stored.
      host().Pause(c.pauseMs);
      Keys({"7"});
    }
    const uint64_t start = host().Now();
    const int32_t startSecond = ClockSeconds();
    const int presents = host().presents;
    ReadGets();
    if (c.pauseMs < 0) {
      // Ended in the second it is due, by a wait that lasted until then: no poll every tick.
      EXPECT_EQ(ClockSeconds(), (startSecond + c.seconds) % 86'400) << c.name;
      EXPECT_LE(host().presents - presents, 4) << c.name;
    }
    // The pause is taken off, which leaves the time since the last key. The second allowed either
    // way covers a time-out that is counted in whole seconds of the clock.
    const double waited = static_cast<double>(host().Now() - start) / 1000.0 - (c.pauseMs > 0 ? c.pauseMs / 1000.0 : 0);
    EXPECT_EQ(Unit().SGExitCode, 3) << c.name;
    EXPECT_EQ(n, c.pauseMs >= 0 ? 427 : 42) << c.name;
    EXPECT_GT(waited, c.seconds - 1.0) << c.name;
    EXPECT_LE(waited, c.seconds + 1.0) << c.name;
  }
}

}  // namespace
