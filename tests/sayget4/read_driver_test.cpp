// The READ: its resets, the painting before and after, the walk over skipped fields, the
// colours and cursor it gives back, how it ends, and READs run by hooks inside a READ.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/sayget4/read_fixture.h"
#include "errors/error_report.h"

namespace {

using namespace sayget4;
namespace scan = pc::keys::scan;
// Function keys have consecutive scan codes.
constexpr uint8_t kF2 = scan::kF1 + 1;

// ReadGets returns only when the READ has ended, so the keys are scripted beforehand, and whatever
// must be seen during the READ is recorded by a procedure hooked to a key or to entering a field.
class ReadDriver : public ReadFixture {
 protected:
  void Fresh(const pc::MachineConfig& config = pc::MachineConfig()) {
    Boot(config);
    console::SetBell(kBellHz, 1, 10);
  }
  // Integer fields of width 5 at column 10 from row 5, holding 11, 22, 33, ...
  void Integers(uint8_t count) {
    // Field numbers count from 1, so field i + 1 edits numbers[i] when the table was empty. The
    // array has four elements, which is the largest count allowed.
    for (uint8_t i = 0; i < count; ++i) {
      numbers[i] = static_cast<int16_t>(11 * (i + 1));
      SayGet(10, static_cast<uint8_t>(5 + i), "", &numbers[i], kInteger, 5, 0);
    }
  }
  // Function 01h of the video BIOS sets the cursor shape. The log runs on until it is cleared, so
  // a test clears it just before the calls it wants to judge.
  bool CursorShapeWasSet() const {
    for (const pc::Regs& r : rig->machine->int10Log) {
      if (r.ah() == 0x01) return true;
    }
    return false;
  }
  std::array<int16_t, 4> numbers{};
};

// Error hook for a test that causes an error on purpose and looks at ErrorCode afterwards.
void Ignore() {}

TEST_F(ReadDriver, AnEmptyTableReturnsAtOnceAfterTheResets) {
  // All four start away from their reset values, otherwise an early return that skipped the resets
  // would go unnoticed.
  Unit().SGLastKey = 9;
  Unit().SGTerminate = true;
  Unit().SGLeaveField = true;
  Unit().SGExitCode = 3;
  // An empty table must leave this colour alone, whereas a READ with fields ends with the console
  // in NormalColor.
  pc::ConsoleAttr() = 0x1E;
  rig->machine->int10Log.clear();
  const int presents = host().presents;
  ReadGets();
  EXPECT_EQ(Unit().SGLastKey, 0);
  EXPECT_FALSE(Unit().SGTerminate);
  EXPECT_FALSE(Unit().SGLeaveField);
  EXPECT_EQ(Unit().SGExitCode, 0);
  EXPECT_EQ(pc::ConsoleAttr(), 0x1E);
  EXPECT_FALSE(CursorShapeWasSet());
  EXPECT_EQ(host().presents, presents);
}

TEST_F(ReadDriver, FieldsArePaintedForTheReadAndShownInTheirSayColourAfterIt) {
  for (bool unhighlight : {true, false}) {
    Fresh();
    Unit().LeftDelimiter = "[";
    Unit().RightDelimiter = "]";
    Unit().ReadUnhighlight = unhighlight;
    std::string name = "Ann";
    int16_t age = 42;
    SayGet(10, 5, "Name:", &name, kText, 4, 0);  // value 16..19, delimiters at 15 and 20
    SayGet(10, 6, "Age:", &age, kInteger, 3, 0);  // value 15..17, delimiters at 14 and 18
    Field(1).SayColor = 0x9F;                    // blinks: the console gets 0x1F
    Unit().CustomPictureSet.set('a');
    EXPECT_EQ(rig->RowText(6, 14, 5), "  42 ") << "say style: no delimiters";

    std::string secondRow;
    uint8_t secondAttr = 0, consoleAttr = 0;
    uint16_t shape = 0;
    bool extra = false;
    // Sampled on entering field 1, since the end of the READ repaints the fields and changes the
    // console colour. Field 2 already has its delimiters and edit colour by then, so the whole
    // table is painted before the first field is edited.
    OnEnter(1, [&] {
      secondRow = rig->RowText(6, 14, 5);
      secondAttr = rig->AttrAt(6, 15);
      consoleAttr = pc::ConsoleAttr();
      shape = CursorShape();
      extra = Unit().ExtraPictureChars.test('|');
    });
    Keys({"Enter", "Enter"});
    ReadGets();
    EXPECT_EQ(secondRow, "[ 42]");
    EXPECT_EQ(secondAttr, 0x70);
    EXPECT_EQ(consoleAttr, 0x1F);
    EXPECT_EQ(shape, console::Unit().OverwriteCursorShape);
    EXPECT_TRUE(extra);

    EXPECT_EQ(Unit().GetCount[1], 0);
    EXPECT_EQ(pc::ConsoleAttr(), console::Unit().NormalColor);
    // Without the unhighlighting the fields keep the look they had in the READ, delimiters
    // included.
    EXPECT_EQ(rig->RowText(5, 10, 11), unhighlight ? "Name: Ann  " : "Name:[Ann ]");
    EXPECT_EQ(rig->RowText(6, 10, 9), unhighlight ? "Age:  42 " : "Age:[ 42]");
    EXPECT_EQ(rig->AttrAt(5, 16), unhighlight ? 0x9F : 0x70);
    EXPECT_EQ(rig->AttrAt(6, 17), unhighlight ? 0x07 : 0x70);
    // These are delimiter cells. They have the say colour in both runs, so only the value itself
    // is ever highlighted.
    EXPECT_EQ(rig->AttrAt(5, 15), 0x9F);
    EXPECT_EQ(rig->AttrAt(6, 18), 0x07);
  }
}

TEST_F(ReadDriver, SkippedFieldsArePassedInTheDirectionOfTravel) {
  struct Case {
    const char* name;
    std::vector<bool> skip;
    std::vector<std::string_view> keys;
    std::vector<int16_t> stored;
  };
  // In the first case Enter goes from field 1 past 2 to 3, Ctrl-Y blanks 3, Up passes 2 again and
  // Ctrl-Y blanks 1, which stores 0, 22, 0. A skipped field at either end of the table does not
  // turn the walk round: the READ ends there.
  const std::vector<Case> cases = {
      // Ctrl-Y blanks the field the READ is in: it shows which fields were visited.
      {"forwards over field 2, then back over it", {false, true, false},
       {"Enter", "Ctrl-Y", "Up", "Ctrl-Y", "Ctrl-W"}, {0, 22, 0}},
      {"a skipped first field reached backwards ends the READ", {true, false}, {"Up"}, {11, 22}},
      {"a skipped last field reached forwards ends the READ", {false, true}, {"Ctrl-Y", "Enter"}, {0, 22}},
      {"every field skipped: no key is read", {true, true, true}, {}, {11, 22, 33}},
  };
  for (const Case& c : cases) {
    Fresh();
    Integers(static_cast<uint8_t>(c.skip.size()));
    for (uint8_t i = 0; i < c.skip.size(); ++i) Field(static_cast<uint8_t>(i + 1)).SkipField = c.skip[i];
    for (std::string_view key : c.keys) Keys({key});
    ReadGets();
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(numbers[i], c.stored[i]) << c.name << ", field " << i + 1;
      // Column 14 is the last cell of the value. It must be back in the normal colour for skipped
      // fields too.
      EXPECT_EQ(rig->AttrAt(5 + static_cast<int>(i), 14), console::Unit().NormalColor) << c.name;
    }
    EXPECT_EQ(Unit().SGExitCode, 0) << c.name;
    EXPECT_EQ(Unit().GetCount[1], 0) << c.name;
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
  }
}

TEST_F(ReadDriver, EveryExitCodeIsReachable) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    int8_t exitCode;
    // Runs after the restart and before the READ, so that its settings are in force for its own
    // case alone.
    std::function<void()> setup = nullptr;
  };
  const std::vector<Case> cases = {
      {"PgUp", {"PgUp"}, -2},
      {"Up out of field 1", {"Up"}, -2},
      {"Shift-Tab out of field 1", {"Shift-Tab"}, -2},
      {"Left out of field 1", {"Left"}, -2},
      {"a rejected leave keeps its code until the READ ends", {"Up", "Enter", "Enter"}, -2,
       [this] {
         // The counter is static because the inner procedure captures nothing, and it is set to 0
         // here for a fresh count. Up makes call 1, which refuses; the first Enter makes call 2,
         // which lets go, and the second Enter ends the READ past field 2. The code is still the
         // -2 set by Up.
         static int calls;
         calls = 0;
         OnValid(1, [] { Unit().SGValid = ++calls > 1; });
       }},
      {"PgDn", {"Tab", "PgDn"}, -1},
      {"an exit key", {"*"}, -1, [] { Unit().SGExitKeys.set('*'); }},
      {"SGTerminate from a key procedure", {"F2"}, -1,
       [this] { OnKey(kF2, [] { Unit().SGTerminate = true; }); }},
      {"Ctrl-W", {"Ctrl-W"}, 0},
      {"Ctrl-End", {"Ctrl-End"}, 0},
      {"past the last field", {"Enter", "Down"}, 0},
      {"Ctrl-Q", {"Tab", "Ctrl-Q"}, 1},
      {"Esc", {"Esc"}, 2, [] { console::EnableEscape(); }},
      {"no key for SGTimeout seconds", {}, 3, [] { Unit().SGTimeout = 2; }},
  };
  for (const Case& c : cases) {
    Fresh();
    Integers(2);
    if (c.setup) c.setup();
    Unit().SGExitCode = 5;  // the READ sets its own
    for (std::string_view key : c.keys) Keys({key});
    ReadGets();
    EXPECT_EQ(Unit().SGExitCode, c.exitCode) << c.name;
    EXPECT_EQ(KeysLeft(), 0u) << c.name;
    EXPECT_EQ(Unit().GetCount[1], 0) << c.name;
  }
}

TEST_F(ReadDriver, TheCursorShapeFoundAtTheStartComesBack) {
  struct Case {
    const char* name;
    pc::Adapter adapter;
    bool hidden;
    uint16_t after;
  };
  // The shape found is 0x0607 in all three, but the monochrome adapter gets 0x0C0D back, the
  // cursor lines that fit its taller characters. A hidden cursor is hidden again afterwards.
  for (const Case& c : {Case{"VGA", pc::Adapter::VGAColor, false, 0x0607},
                        Case{"hidden", pc::Adapter::VGAColor, true, pc::kHiddenCursor},
                        Case{"an MDA whose BIOS says 0x0607", pc::Adapter::MDA, false, 0x0C0D}}) {
    Fresh(On(c.adapter));
    ASSERT_EQ(CursorShape(), 0x0607) << c.name;
    if (c.hidden) console::HideCursor();
    Integers(1);
    uint16_t during = 0;
    // Recorded after Ins, so the shape during the READ differs from the one found and giving it
    // back is a real change.
    OnKey(kF2, [&] { during = CursorShape(); });
    Keys({"Ins", "F2", "Enter"});
    ReadGets();
    EXPECT_EQ(during, console::Unit().InsertCursorShape) << c.name;
    EXPECT_EQ(CursorShape(), c.after) << c.name;
    EXPECT_EQ(Unit().ReadCursorShape, c.after) << c.name;
  }
}

TEST_F(ReadDriver, InsertModeLastsAcrossFieldsAndReads) {
  std::vector<uint16_t> shapes;
  OnKey(kF2, [&] { shapes.push_back(CursorShape()); });
  Integers(2);
  Keys({"Ins", "F2", "Enter", "F2", "Enter"});
  ReadGets();
  EXPECT_TRUE(console::Unit().InsertMode);
  EXPECT_EQ(CursorShape(), 0x0607) << "the READ gives back the shape it found";
  // The first READ emptied the table, so this is field 1 again.
  Integers(1);
  Keys({"F2", "Ins", "F2", "PgDn"});
  ReadGets();
  EXPECT_FALSE(console::Unit().InsertMode);
  // Insert is on for both fields of the first READ and still on when the second starts, which
  // gives 0x0407 three times. The second Ins turns it off and gives 0x0607.
  EXPECT_EQ(shapes, (std::vector<uint16_t>{0x0407, 0x0407, 0x0407, 0x0607}));
}

TEST_F(ReadDriver, AKeyProcedureRunsAReadOfItsOwn) {
  // Counted before any field exists, so the outer READ's own fields must be given back as well.
  const std::size_t blocks = rig->machine->heap().BlocksInUse();
  Integers(2);
  console::EnableEscape();
  std::string inner;
  uint8_t levelInside = 0, innerCount = 0;
  int8_t innerExit = 0;
  // A SayGet made inside the procedure goes to level 2, and the inner ReadGets works on that level
  // alone.
  OnKey(kF2, [&] {
    SayGet(10, 12, "", &inner, kText, 4, 0);
    levelInside = Unit().GetLevel;
    innerCount = Unit().GetCount[Unit().GetLevel];
    ReadGets();
    // Has to be read at once: the outer READ puts its own code, 0, in the same place when it ends.
    innerExit = Unit().SGExitCode;
  });
  // Esc ends the inner READ with 2; the outer READ then ends past its last field with 0.
  Keys({"7", "F2", "ab", "Esc", "End", "Enter", "Ctrl-Y", "Enter"});
  ReadGets();
  EXPECT_EQ(levelInside, 2);
  EXPECT_EQ(innerCount, 1);
  EXPECT_EQ(innerExit, 2);
  EXPECT_EQ(inner, "ab  ");
  EXPECT_EQ(numbers[0], 7) << "the outer field kept its text through the inner READ";
  EXPECT_EQ(numbers[1], 0);
  EXPECT_EQ(Unit().SGExitCode, 0);
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(rig->machine->heap().BlocksInUse(), blocks) << "every field and level given back";
  EXPECT_EQ(rig->RowText(5, 10, 5), "    7");
}

TEST_F(ReadDriver, ReadsNestSixDeepAndARefusedSeventhLeavesTheSixthWhole) {
  errors::Unit().ErrorHook = Ignore;
  // Indexed by level, which counts from 1, so element 0 stays unused.
  std::array<std::string, kGetLevels + 1> texts;
  std::array<int, kGetLevels + 1> calls{};
  OnKey(kF2, [&] {
    ++calls[Unit().GetLevel];
    // The level is already the new one when the procedure runs, so level 2 lands on row 6, below
    // the outer field on row 5.
    SayGet(10, static_cast<uint8_t>(4 + Unit().GetLevel), "", &texts[Unit().GetLevel], kText, 3, 0);
    ReadGets();
  });
  const std::size_t blocks = rig->machine->heap().BlocksInUse();
  SayGet(10, 5, "", &texts[1], kText, 3, 0);
  // Five F2 reach level 6; the sixth cannot open a level: its procedure does not run and the
  // level-6 READ goes on over its own field. Each READ then ends as its field is filled.
  for (int i = 0; i < 6; ++i) Keys({"F2"});
  // Three characters fill a field of width 3 and end its READ, so the texts are used up from level
  // 6 outwards to level 1.
  for (int level = 6; level >= 1; --level) Keys({"L" + std::to_string(level) + "x"});
  ReadGets();
  for (uint8_t level = 1; level <= kGetLevels; ++level) {
    EXPECT_EQ(texts[level], "L" + std::to_string(level) + "x") << "level " << int{level};
  }
  // The F2 pressed in level 1 is counted at level 2, and so on up to 6. A run of the procedure for
  // the refused key would have raised one of these counts.
  EXPECT_EQ(calls, (std::array<int, 7>{0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(errors::Unit().ErrorCode, 220);
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(rig->machine->heap().BlocksInUse(), blocks);
}

TEST_F(ReadDriver, AnOuterReadEndsOnTheShapeShowingWhenItsInnerReadBegan) {
  // The shape is one form-wide value: the inner READ takes the outer one's shown cursor as the
  // shape it found, and the outer READ ends on that, not on the hidden cursor it began with.
  console::HideCursor();
  Integers(1);
  std::string inner;
  uint16_t showing = 0;
  OnKey(kF2, [&] {
    showing = CursorShape();
    SayGet(10, 12, "", &inner, kText, 2, 0);
    ReadGets();
  });
  // "ab" fills the inner field and so ends the inner READ; Enter then leaves the single outer
  // field.
  Keys({"F2", "ab", "Enter"});
  ReadGets();
  EXPECT_EQ(inner, "ab");
  EXPECT_EQ(showing, 0x0607);
  // Without the inner READ this would be the hidden shape, as in the hidden case of the cursor
  // test above.
  EXPECT_EQ(CursorShape(), 0x0607);
  EXPECT_EQ(Unit().ReadCursorShape, 0x0607);
}

}  // namespace
