/*
 * Checks how the form unit starts and ends, and which state it sets up between. Startup needs heap
 * memory for the first level's table, joins the exit chain, applies the country and fills the
 * published variables. At exit its handler frees the tables, restores the cursor and passes
 * control to the handler installed before it. To observe that order the tests put EarlierHandler
 * in the chain first and let it record the machine's state in the global seen when its turn comes.
 */
#include <string>
#include <variant>
#include <vector>

#include "tests/support/booted.h"
#include "console/color_stack.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "sayget4/sayget4.h"

namespace {

using namespace sayget4;

// What a handler installed before the form unit sees when the exit chain reaches it.
struct Seen {
  bool ran = false;
  std::size_t blocksInUse = 0;
  uint16_t cursorShape = 0;
};
// Exit handlers are plain functions without arguments, so what one saw has to be left in a global.
Seen seen;
void EarlierHandler() {
  seen.ran = true;
  seen.blocksInUse = pc::M().heap().BlocksInUse();
  seen.cursorShape = pc::M().PeekWord(pc::bda::kCursorShape);
}
// An error hook that simply returns, so that the code reporting the error carries on instead of
// ending the program.
void Ignore() {}

class FormsUnit : public Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    // The global outlives each test, so an earlier run could otherwise leave ran set and make a
    // missing call look like a good one.
    seen = Seen();
  }
  // Boots with a handler already in the exit chain, as the units started earlier leave one.
  void BootAfterEarlierHandler(const pc::MachineConfig& config, pc::Procedure errorHook = nullptr) {
    // Destroys the old machine before the new one is built; the assignment alone would do it the
    // other way round.
    rig.reset();
    rig = std::make_unique<pc::headless::Rig>(config);
    // The order matters. The hook has to be in place before FormsStartup, which may already report
    // an error, and EarlierHandler too, because setting exitProc afterwards would replace the form
    // unit's own handler.
    errors::EnvironmentStartup();
    errors::Unit().ErrorHook = errorHook;
    machine().exitProc = EarlierHandler;
    sayget4::FormsStartup();
  }
  bool CursorShapeWasSet() const {
    for (const pc::Regs& r : rig->machine->int10Log) {
      // Function 01h of the video BIOS sets the cursor shape, so a logged call with it shows that
      // the cursor was touched.
      if (r.ah() == 0x01) return true;
    }
    return false;
  }
};

std::string Members(const std::bitset<256>& set) {
  std::string s;
  // Goes through the codes in ascending order, so expected strings must be sorted the same way: a
  // blank first, then capitals, then small letters.
  for (unsigned c = 0; c < 256; ++c) {
    if (set.test(c)) s += static_cast<char>(c);
  }
  return s;
}

TEST_F(FormsUnit, StartupNeedsMemoryForTheFirstGetTable) {
  // 511 is one byte short of what the table needs and 0 is no heap at all; below, exactly 512 is
  // enough.
  for (std::size_t heapSize : {std::size_t{511}, std::size_t{0}}) {
    pc::MachineConfig config;
    config.heapSize = heapSize;
    int code = ExitCodeOf([&] { BootAfterEarlierHandler(config); });
    EXPECT_EQ(code, 217) << heapSize;
    EXPECT_EQ(rig->RowText(3, 1, 33), "Error # 217 (Insufficient memory)");
    EXPECT_EQ(rig->RowText(4, 1, 23), "For GET table [SAYGET4]");
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(CursorShapeWasSet()) << "the form unit's exit handler was not installed yet";
  }
  pc::MachineConfig exact;
  exact.heapSize = 512;
  // -1 means that the call returned without ending the program.
  EXPECT_EQ(ExitCodeOf([&] { BootAfterEarlierHandler(exact); }), -1);
  EXPECT_NE(Unit().GetTables[1].storage.data(), nullptr);
}

TEST_F(FormsUnit, StartupStopsWithExitCodeZeroWhenTheErrorReturns) {
  pc::MachineConfig config;
  config.heapSize = 100;
  // If the hook lets the error return, startup still cannot go on without a table, so it ends the
  // program itself with code 0 while ErrorCode keeps 217.
  EXPECT_EQ(ExitCodeOf([&] { BootAfterEarlierHandler(config, Ignore); }), 0);
  EXPECT_EQ(errors::Unit().ErrorCode, 217);
  EXPECT_TRUE(seen.ran);
}

TEST_F(FormsUnit, TheExitHandlerRunsFirstAndHandsTheChainOn) {
  BootAfterEarlierHandler(pc::MachineConfig());
  OpenGetLevel();
  ASSERT_EQ(Unit().GetLevel, 2);
  ASSERT_EQ(machine().heap().BlocksInUse(), 2u);
  // Hides the cursor so that the shape found later can only come from the exit handler restoring
  // it.
  console::HideCursor();
  EXPECT_EQ(ExitCodeOf([] { pc::Halt(3); }), 3);
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.blocksInUse, 0u) << "both levels' tables were freed before the earlier handler ran";
  EXPECT_EQ(seen.cursorShape, 0x0607);
  EXPECT_TRUE(console::Unit().CursorVisible);
}

TEST_F(FormsUnit, AnErrorReportEndsThroughTheExitHandler) {
  BootAfterEarlierHandler(pc::MachineConfig());
  console::HideCursor();
  // Popping the empty colour stack raises the error, so the program ends inside a report rather
  // than by a direct Halt.
  EXPECT_EQ(ExitCodeOf([] { console::PopColors(); }), 217);
  EXPECT_EQ(seen.blocksInUse, 0u);
  EXPECT_EQ(seen.cursorShape, 0x0607);
}

TEST_F(FormsUnit, AtExitAMonochromeScreenGetsItsUnderlineBack) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::MDA;
  config.cursorShape = 0x0607;  // the colour default reported by a monochrome BIOS
  Boot(config);
  console::HideCursor();
  ExitCodeOf([] { pc::Halt(0); });
  EXPECT_EQ(machine().PeekWord(pc::bda::kCursorShape), 0x0C0D);
}

struct CountryRow {
  uint8_t index;
  std::string trueLetters, falseLetters;
  char yes, no;
  std::string logicalChars;
  char decimal;
  uint8_t applied;  // the index that errors::Unit().CountryIndex and errors::Unit().DateStyle take
};

TEST_F(FormsUnit, SetCountryAppliesTheConventionsOfTheIndex) {
  // A blank counts as false but is left out of the logical characters, which are the true and
  // false letters in both cases: JR and FN give FJNRfjnr. Indexes 7 and 255 are outside the table
  // and act as 0. Index 1 has a test of its own because its result depends on the country before.
  const CountryRow rows[] = {
      {0, "TY", " FN", 'Y', 'N', "FNTYfnty", '.', 0},
      {2, "TY", " FN", 'Y', 'N', "FNTYfnty", '.', 2},
      {3, "SV", " IN", 'S', 'N', "INSVinsv", ',', 3},
      {4, "OV", " IN", 'O', 'N', "INOVinov", '.', 4},
      {5, "JR", " FN", 'J', 'N', "FJNRfjnr", ',', 5},
      {6, "SV", " FN", 'S', 'N', "FNSVfnsv", '.', 6},
      {7, "TY", " FN", 'Y', 'N', "FNTYfnty", '.', 0},
      {255, "TY", " FN", 'Y', 'N', "FNTYfnty", '.', 0},
  };
  for (const CountryRow& r : rows) {
    SetCountry(3);  // something else first, so every value must be set
    // Row 3 would otherwise start from its own values and prove nothing.
    if (r.index == 3) SetCountry(5);
    SetCountry(r.index);
    EXPECT_EQ(Members(Unit().TrueLetters), r.trueLetters) << int(r.index);
    EXPECT_EQ(Members(Unit().FalseLetters), r.falseLetters) << int(r.index);
    EXPECT_EQ(Unit().YesChar, r.yes) << int(r.index);
    EXPECT_EQ(Unit().NoChar, r.no) << int(r.index);
    EXPECT_EQ(Members(Unit().LogicalChars), r.logicalChars) << int(r.index);
    EXPECT_EQ(Unit().DecimalChar, r.decimal) << int(r.index);
    EXPECT_EQ(errors::Unit().CountryIndex, r.applied) << int(r.index);
    EXPECT_EQ(errors::Unit().DateStyle, r.applied) << int(r.index);
  }
}

TEST_F(FormsUnit, CountryOneKeepsTheConventionsBefore) {
  // Country 5 differs from the defaults in decimal mark and letters, so it shows that index 1
  // changes only the index and the date style.
  SetCountry(5);
  SetCountry(1);
  EXPECT_EQ(errors::Unit().CountryIndex, 1);
  EXPECT_EQ(errors::Unit().DateStyle, 1);
  EXPECT_EQ(Unit().DecimalChar, ',');
  EXPECT_EQ(Unit().YesChar, 'J');
  EXPECT_EQ(Members(Unit().LogicalChars), "FJNRfjnr");
}

TEST_F(FormsUnit, StartupAppliesTheCountryFromTheEnvironment) {
  pc::MachineConfig config;
  // The variable is read during startup, so it must be in the configuration before Boot.
  config.environment["COUNTRY"] = "049";
  Boot(config);
  EXPECT_EQ(errors::Unit().CountryIndex, 5);
  EXPECT_EQ(errors::Unit().DateStyle, 5);
  EXPECT_EQ(Unit().DecimalChar, ',');
  EXPECT_EQ(Unit().YesChar, 'J');
}

TEST_F(FormsUnit, StartupFillsTheCharacterSets) {
  EXPECT_EQ(Members(Unit().DigitChars), "0123456789");
  EXPECT_EQ(Members(Unit().PictureChars), "!#9ALXYax");
  // Capitals, small letters, 0x80 to 0x9A (27 codes) and 0xA0 to 0xA7 (8 codes). The loops below
  // try the edges of these ranges and their neighbours just outside.
  EXPECT_EQ(Unit().LetterChars.count(), 26u + 26u + 27u + 8u);
  for (unsigned in : {unsigned{'A'}, unsigned{'z'}, 0x80u, 0x9Au, 0xA0u, 0xA7u}) {
    EXPECT_TRUE(Unit().LetterChars.test(in)) << in;
  }
  for (unsigned out : {unsigned{'@'}, unsigned{'['}, unsigned{'`'}, unsigned{'{'}, 0x7Fu, 0x9Bu, 0x9Fu, 0xA8u}) {
    EXPECT_FALSE(Unit().LetterChars.test(out)) << out;
  }
}

TEST_F(FormsUnit, StartupGivesThePublishedVariablesTheirStartValues) {
  // The variables are first moved away from their start values, so that the checks after Boot
  // cannot pass on leftovers. The pushed colours serve the same end for the colour stack.
  std::string buffer;
  Unit().SGKeyProcs[0] = Ignore;
  Unit().SGKeyProcs[kKeyProcCount - 1] = Ignore;
  Unit().SGEditBuffer = &buffer;
  Unit().SGFieldNumber = 4;
  Unit().SGConfirm = Unit().SGAsciiOnly = true;
  Unit().SGRangeMessage = Unit().ReadUnhighlight = false;
  Unit().LeftDelimiter = Unit().RightDelimiter = "[";
  Unit().CustomPictureSet.set('x');
  Unit().CustomPictureChar = '~';
  Unit().SGExitCode = -2;
  Unit().SGConfine = Unit().SGChanged = Unit().SGTerminate = true;
  Unit().SGLeaveField = Unit().SGValid = Unit().SGRepaint = true;
  Unit().SGTimeout = 30;
  Unit().SGLastKey = 0x1B;
  Unit().SGExitKeys.set(0x1B);
  Unit().SGNextField = 2;
  console::PushColors();

  Boot();
  for (pc::Procedure p : Unit().SGKeyProcs) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Unit().SGEditBuffer, nullptr);
  EXPECT_EQ(Unit().SGFieldNumber, 0);
  EXPECT_FALSE(Unit().SGConfirm);
  EXPECT_FALSE(Unit().SGAsciiOnly);
  EXPECT_TRUE(Unit().SGRangeMessage);
  EXPECT_TRUE(Unit().ReadUnhighlight);
  EXPECT_TRUE(Unit().LeftDelimiter.empty());
  EXPECT_TRUE(Unit().RightDelimiter.empty());
  EXPECT_FALSE(Unit().DateCentury);
  EXPECT_TRUE(Unit().CustomPictureSet.none());
  EXPECT_EQ(Unit().CustomPictureChar, '|');
  EXPECT_EQ(Unit().SGExitCode, 0);
  EXPECT_FALSE(Unit().SGConfine);
  EXPECT_FALSE(Unit().SGChanged);
  EXPECT_FALSE(Unit().SGTerminate);
  EXPECT_FALSE(Unit().SGLeaveField);
  EXPECT_EQ(Unit().SGTimeout, 0);
  EXPECT_EQ(Unit().SGLastKey, 0);
  EXPECT_TRUE(Unit().SGExitKeys.none());
  EXPECT_EQ(Unit().SGNextField, 0);
  EXPECT_EQ(errors::Unit().SGMemoEditor, nullptr);
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(machine().heap().BlocksInUse(), 1u);  // level 1's table
  // The colour stack starts empty.
  errors::Unit().ErrorHook = Ignore;
  console::PopColors();
  EXPECT_EQ(errors::Unit().ErrorText, "Empty Colors Stack [PopColors]");
}

TEST_F(FormsUnit, EachMachineHasAFormUnitOfItsOwn) {
  int16_t first = 1;
  SayGet(10, 5, "", &first, kInteger, 5, 0);
  Unit().SGExitCode = -2;
  // Unit() follows the current machine, and booting another one changes that, so the first is kept
  // by reference to switch back to.
  pc::Machine& one = machine();

  const std::unique_ptr<pc::headless::Rig> other = testing_support::BootMachine();
  EXPECT_EQ(Unit().GetCount[1], 0);
  EXPECT_EQ(Unit().SGExitCode, 0);
  int16_t second = 2;
  SayGet(10, 5, "", &second, kInteger, 5, 0);
  SayGet(10, 6, "", &second, kInteger, 5, 0);

  pc::SetMachine(&one);
  EXPECT_EQ(Unit().GetCount[1], 1);
  EXPECT_EQ(Unit().SGExitCode, -2);
  EXPECT_EQ(std::get<int16_t*>(FieldAt(1).Variable), &first);
  pc::SetMachine(other->machine.get());
  EXPECT_EQ(Unit().GetCount[1], 2);
  // Makes the fixture's machine current again before the other is destroyed at the end of the
  // scope.
  pc::SetMachine(&one);
}

}  // namespace
