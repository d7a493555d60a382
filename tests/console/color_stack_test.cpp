/*
 * Exercises saving and restoring the console colours on a stack whose nodes live on the emulated
 * machine's heap. Tests set colours, take a snapshot, push, overwrite and pop, then compare
 * snapshots and the count of heap blocks. Failures are checked in two ways: with an error hook
 * that returns, so the test can read the recorded error, or with no hook installed, where the exit
 * code and the screen text are checked.
 */
#include "tests/support/booted.h"
#include "console/color_stack.h"
#include "console/console_layer.h"
#include "errors/error_report.h"
#include "pc/console.h"

namespace {

using namespace console;

class ColorStack : public Booted {
 protected:
  static void Ignore() {}

  // Three values come from the console unit, but the fourth is the live attribute, so a snapshot
  // also catches a screen attribute that differs from NormalColor.
  ColorSet Current() const { return {Unit().NormalColor, Unit().EnhancedColor, Unit().ActiveGetColor, pc::ConsoleAttr()}; }
  static void Expect(const ColorSet& got, const ColorSet& want) {
    EXPECT_EQ(got.NormalColor, want.NormalColor);
    EXPECT_EQ(got.EnhancedColor, want.EnhancedColor);
    EXPECT_EQ(got.ActiveGetColor, want.ActiveGetColor);
    EXPECT_EQ(got.ConsoleAttr, want.ConsoleAttr);
  }
};

TEST_F(ColorStack, PopRestoresAllFourAttributesAndFreesTheNode) {
  SetColors(14, 1, 0, 3);
  SetActiveGetColor(2, 2);
  pc::ConsoleAttr() = 0x4F;  // set apart from NormalColor, as the application may
  const ColorSet saved = Current();
  const std::size_t blocks = machine().heap().BlocksInUse();
  PushColors();
  EXPECT_EQ(machine().heap().BlocksInUse(), blocks + 1);
  SetColors(15, 0, 0, 0);
  SetActiveGetColor(14, 1);
  PopColors();
  Expect(Current(), saved);
  EXPECT_EQ(machine().heap().BlocksInUse(), blocks);
}

TEST_F(ColorStack, PopsComeBackInReverseOrder) {
  SetColors(1, 0, 2, 0);
  const ColorSet first = Current();
  PushColors();
  SetColors(3, 4, 5, 6);
  SetActiveGetColor(7, 7);
  const ColorSet second = Current();
  PushColors();
  // This third set is not pushed, so the first pop must bring back the second set and not these
  // colours.
  SetColors(15, 7, 15, 7);
  PopColors();
  Expect(Current(), second);
  PopColors();
  Expect(Current(), first);
}

// The stack belongs to its program: a new machine's program starts with an empty one, and the
// nodes pushed before stay with the machine that is gone.
TEST_F(ColorStack, ANewMachineHasAStackOfItsOwn) {
  SetColors(14, 1, 0, 3);
  PushColors();
  // Destroys the old machine before the new one is built; a plain assignment would construct the
  // new rig while the old one still existed.
  rig.reset();
  rig = std::make_unique<pc::headless::Rig>();
  const std::size_t blocks = machine().heap().BlocksInUse();
  const ColorSet fresh = Current();
  errors::Unit().ErrorHook = Ignore;
  PopColors();
  EXPECT_EQ(errors::Unit().ErrorText, "Empty Colors Stack [PopColors]");
  Expect(Current(), fresh);
  EXPECT_EQ(machine().heap().BlocksInUse(), blocks);
}

TEST_F(ColorStack, TheFormUnitsStartUpGivesBackWhatTheStackHeld) {
  const std::size_t blocks = machine().heap().BlocksInUse();
  PushColors();
  PushColors();
  EXPECT_EQ(machine().heap().BlocksInUse(), blocks + 2);
  ResetColorStack();
  EXPECT_EQ(machine().heap().BlocksInUse(), blocks);
  errors::Unit().ErrorHook = Ignore;
  // The block count shows the nodes were freed; this pop shows the stack also counts as empty.
  PopColors();
  EXPECT_EQ(errors::Unit().ErrorText, "Empty Colors Stack [PopColors]");
}

TEST_F(ColorStack, PopOnAnEmptyStackReportsAndEnds) {
  pc::ClrScr();
  EXPECT_EQ(ExitCodeOf([] { PopColors(); }), 217);
  EXPECT_EQ(rig->RowText(3, 1, 33), "Error # 217 (Insufficient memory)");
  EXPECT_EQ(rig->RowText(4, 1, 30), "Empty Colors Stack [PopColors]");
}

TEST_F(ColorStack, PopOnAnEmptyStackChangesNothingWhenTheErrorReturns) {
  SetColors(10, 2, 11, 3);
  const ColorSet before = Current();
  errors::Unit().ErrorHook = Ignore;
  PushColors();
  // Takes off the only node, so the next pop is the one that fails.
  PopColors();
  PopColors();
  EXPECT_EQ(errors::Unit().ErrorCode, 217);
  EXPECT_EQ(errors::Unit().ErrorText, "Empty Colors Stack [PopColors]");
  Expect(Current(), before);
}

TEST_F(ColorStack, PushNeedsAFreeBlockLargerThanANode) {
  // The form unit's start-up takes 512 bytes for the first GET table.
  const struct {
    std::size_t heapSize;
    int pushes;  // how many succeed
  } cases[] = {{520, 0}, {521, 1}, {528, 1}, {529, 2}};  // 8 bytes left is not enough
  for (const auto& c : cases) {
    pc::MachineConfig config;
    config.heapSize = c.heapSize;
    Boot(config);
    errors::Unit().ErrorHook = Ignore;
    int pushed = 0;
    // Three tries exceed the largest expected count of 2, so each case should reach a refusal.
    for (int i = 0; i < 3; ++i) {
      errors::Unit().ErrorCode = 0;
      PushColors();
      if (errors::Unit().ErrorCode != 0) {
        EXPECT_EQ(errors::Unit().ErrorCode, 217);
        EXPECT_EQ(errors::Unit().ErrorText, "[PushColors]");
        break;
      }
      ++pushed;
    }
    EXPECT_EQ(pushed, c.pushes) << "heap of " << c.heapSize;
    // Nothing was pushed by a refused push: the stack holds just the pushed nodes.
    for (int i = 0; i < pushed; ++i) PopColors();
    errors::Unit().ErrorCode = 0;
    PopColors();
    EXPECT_EQ(errors::Unit().ErrorText, "Empty Colors Stack [PopColors]") << "heap of " << c.heapSize;
  }
}

TEST_F(ColorStack, PushWithoutMemoryReportsAndEnds) {
  pc::MachineConfig config;
  config.heapSize = 520;
  Boot(config);
  pc::ClrScr();
  EXPECT_EQ(ExitCodeOf([] { PushColors(); }), 217);
  EXPECT_EQ(rig->RowText(4, 1, 12), "[PushColors]");
}

}  // namespace
