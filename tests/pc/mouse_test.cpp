// The mouse driver as the units reach it through INT 33h: present or not, the pointer's cell,
// press and release counts that a quick click cannot slip past, and the wheel once asked for.
#include <gtest/gtest.h>

#include "pc/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/mouse.h"

namespace {

pc::MachineConfig WithMouse(bool mouse) {
  pc::MachineConfig config;
  config.mouse = mouse;
  return config;
}

TEST(Mouse, WithoutADriverThereIsNone) {
  pc::headless::Rig rig(WithMouse(false));
  EXPECT_FALSE(pc::mouse::Reset());
  EXPECT_FALSE(pc::mouse::EnableWheel());
  rig.machine->mouse().MoveTo(10, 5);
  rig.machine->mouse().Press(1);
  EXPECT_EQ(pc::mouse::Presses(pc::mouse::kRight).count, 0);
  EXPECT_EQ(pc::mouse::GetState().buttons, 0);
}

TEST(Mouse, ResetAnswersWithThreeButtonsAndCentresThePointer) {
  pc::headless::Rig rig(WithMouse(true));
  pc::Regs regs;
  rig.machine->Int33(regs);
  EXPECT_EQ(regs.ax, 0xFFFF);
  EXPECT_EQ(regs.bx, 3);
  const pc::mouse::State state = pc::mouse::GetState();
  EXPECT_EQ(state.col, 41);  // 320 / 8 + 1
  EXPECT_EQ(state.row, 13);  // 100 / 8 + 1
}

TEST(Mouse, ClicksAreCountedWhereTheyHappened) {
  pc::headless::Rig rig(WithMouse(true));
  ASSERT_TRUE(pc::mouse::Reset());
  pc::MouseDriver& mouse = rig.machine->mouse();
  // Two clicks before the program looks: both counted, the last one's cell kept.
  mouse.MoveTo(3, 4);
  mouse.Press(0);
  mouse.Release(0);
  mouse.MoveTo(79, 24);
  mouse.Press(0);
  EXPECT_EQ(pc::mouse::GetState().buttons, 1);
  mouse.Release(0);
  EXPECT_EQ(pc::mouse::GetState().buttons, 0);
  const pc::mouse::Clicks presses = pc::mouse::Presses(pc::mouse::kLeft);
  EXPECT_EQ(presses.count, 2);
  EXPECT_EQ(presses.col, 80);
  EXPECT_EQ(presses.row, 25);
  EXPECT_EQ(pc::mouse::Presses(pc::mouse::kLeft).count, 0);  // the count starts again
  EXPECT_EQ(pc::mouse::Releases(pc::mouse::kLeft).count, 2);
  EXPECT_EQ(pc::mouse::Presses(pc::mouse::kRight).count, 0);
  // A release without its press, and a position off the screen, kept on it.
  mouse.Release(2);
  EXPECT_EQ(pc::mouse::Releases(pc::mouse::kMiddle).count, 0);
  mouse.MoveTo(200, -3);
  EXPECT_EQ(pc::mouse::GetState().col, 80);
  EXPECT_EQ(pc::mouse::GetState().row, 1);
}

TEST(Mouse, TheWheelIsReportedOnceAskedFor) {
  pc::headless::Rig rig(WithMouse(true));
  ASSERT_TRUE(pc::mouse::Reset());
  pc::MouseDriver& mouse = rig.machine->mouse();
  mouse.Wheel(-2);
  EXPECT_EQ(pc::mouse::GetState().wheel, 0);  // a driver without the extension: BH holds nothing
  ASSERT_TRUE(pc::mouse::EnableWheel());
  mouse.Wheel(-1);
  mouse.Wheel(-1);
  mouse.Wheel(3);
  EXPECT_EQ(pc::mouse::GetState().wheel, 1);
  EXPECT_EQ(pc::mouse::GetState().wheel, 0);
  mouse.Wheel(-300);
  EXPECT_EQ(pc::mouse::GetState().wheel, -128);
}

TEST(Mouse, TheHeadlessHostFeedsItWithTheKeys) {
  pc::headless::Rig rig(WithMouse(true));
  ASSERT_TRUE(pc::mouse::Reset());
  rig.host.MouseClick(17, 9);
  rig.host.Text("a");
  EXPECT_TRUE(rig.machine->KeyPressed());
  const pc::mouse::Clicks presses = pc::mouse::Presses(pc::mouse::kLeft);
  EXPECT_EQ(presses.count, 1);
  EXPECT_EQ(presses.col, 17);
  EXPECT_EQ(presses.row, 9);
}

}  // namespace
