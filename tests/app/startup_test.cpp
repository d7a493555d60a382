// The units' start-ups set everything their units own: a machine booted after another one, with
// every setting changed meanwhile, starts as a freshly loaded program would.
#include <gtest/gtest.h>

#include <array>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "menu/menu_engine.h"
#include "screen/painter.h"
#include "screen/video.h"
#include "screens/catalogue.h"
#include "tests/app/screen_check.h"
#include "tests/support/boot.h"

namespace {

// Its address gives the four hook fields a value other than null, so the null checks after the
// second boot can tell a hook that was reset from one left over.
void Nothing() {}

// Every setting of the units below the form unit, changed from its start value.
void ChangeEverySetting() {
  // Static because ColorMap is handed only the address of this array, which has to stay valid
  // after the function returns.
  static const std::array<uint8_t, 128> map{};
  screen::Unit().SnowCheckAllowed = false;
  screen::Unit().ScreenSnowCheck = true;
  screen::Unit().ScreenRowOverride = 3;
  screen::Unit().ScreenColOverride = 4;
  screen::Unit().TopLineReserved = false;
  screen::Unit().SaveUnder = true;
  menu::Unit().MenuStart = 9;
  menu::Unit().MenuExit = true;
  screen::Unit().MenuColor = 0x12;
  screen::Unit().MenuRowShift = 1;
  screen::Unit().MenuArmed = true;
  menu::Unit().HighlightHook = Nothing;
  menu::Unit().HotKeyHook = Nothing;
  menu::Unit().HotKeyList = ";";
  menu::Unit().MenuEscape = false;
  menu::Unit().SideKeysSelect = false;
  menu::Unit().UpDownKeysReturn = false;
  screen::Unit().InverseHighlight = true;
  menu::Unit().MenuTimeout = 5;
  menu::Unit().MenuIdleHook = Nothing;
  screen::Unit().ColorMap = map.data();
  console::SetRowColMode(1);
  console::EnableEscape();
  console::Unit().InsertMode = true;
  console::SetColors(1, 2, 3, 4);
  console::SetActiveGetColor(5, 6);
  // None of these three numbers equals a start value checked later (550, 0 and 100), so a bell
  // field that keeps any of them fails its check.
  console::SetBell(1000, 3, 25);
  errors::Unit().ReportErrors = false;
  errors::Unit().PauseOnError = true;
  errors::Unit().ErrorHook = Nothing;
  errors::Unit().ErrorCode = 217;
}

// Boots one machine, changes the settings while it runs, lets it go at the end of the inner block
// and boots a second. The fields are reached through Unit() without naming a machine, so only the
// second boot can have put the start values back.
TEST(UnitStartups, ASecondBootStartsAsAFreshlyLoadedProgram) {
  {
    auto first = testing_support::BootMachine(testing_support::On(pc::Adapter::VGAColor, true));
    // Without the shadow on here, finding it off after the second boot would prove nothing, so the
    // test stops at once if this fails.
    ASSERT_TRUE(screen::Unit().ScreenShadowActive);
    ChangeEverySetting();
  }
  auto rig = testing_support::BootMachine(testing_support::On(pc::Adapter::VGAColor));

  // Segment and offset belong together: 0xB000 * 16 + 0x8000 = 0xB8000, the same address the
  // console unit holds further down as 0xB800 with offset 0.
  EXPECT_EQ(screen::Unit().ScreenSegment, 0xB000);
  EXPECT_EQ(screen::Unit().ScreenOffset, 0x8000);
  EXPECT_FALSE(screen::Unit().ScreenShadowActive);
  EXPECT_FALSE(screen::Unit().ScreenSnowCheck);
  EXPECT_TRUE(screen::Unit().SnowCheckAllowed);
  EXPECT_EQ(screen::Unit().ScreenRowOverride, 255);
  EXPECT_EQ(screen::Unit().ScreenColOverride, 255);
  EXPECT_TRUE(screen::Unit().TopLineReserved);
  EXPECT_FALSE(screen::Unit().SaveUnder);
  EXPECT_EQ(menu::Unit().MenuStart, 1);
  EXPECT_FALSE(menu::Unit().MenuExit);
  EXPECT_EQ(screen::Unit().MenuColor, 0x70);
  EXPECT_EQ(screen::Unit().MenuRowShift, 0);
  EXPECT_FALSE(screen::Unit().MenuArmed);
  EXPECT_EQ(menu::Unit().HighlightHook, nullptr);
  EXPECT_EQ(menu::Unit().HotKeyHook, nullptr);
  EXPECT_EQ(menu::Unit().HotKeyList, "");
  EXPECT_TRUE(menu::Unit().MenuEscape);
  EXPECT_TRUE(menu::Unit().SideKeysSelect);
  EXPECT_TRUE(menu::Unit().UpDownKeysReturn);
  // ShowsScreen reads this flag too and adapts what it expects, so a leftover true needs this
  // check of its own.
  EXPECT_FALSE(screen::Unit().InverseHighlight);
  EXPECT_EQ(menu::Unit().MenuTimeout, 0);
  EXPECT_EQ(menu::Unit().MenuIdleHook, nullptr);
  EXPECT_EQ(screen::Unit().ColorMap, nullptr);
  EXPECT_FALSE(console::Unit().RowColMode);
  EXPECT_EQ(console::Unit().MessageRow, 1);
  EXPECT_FALSE(console::Unit().EscapeExits);
  EXPECT_FALSE(console::Unit().InsertMode);
  EXPECT_EQ(console::Unit().NormalColor, 0x07);
  EXPECT_EQ(console::Unit().EnhancedColor, 0x70);
  EXPECT_EQ(console::Unit().ActiveGetColor, 0);
  EXPECT_EQ(console::Unit().BellFrequency, 550);
  EXPECT_EQ(console::Unit().BellCount, 0);
  EXPECT_EQ(console::Unit().BellDuration, 100);
  EXPECT_EQ(console::Unit().VideoSegment, 0xB800);
  EXPECT_EQ(console::Unit().VideoOffset, 0);
  EXPECT_FALSE(console::Unit().ShadowBufferActive);
  EXPECT_TRUE(errors::Unit().ReportErrors);
  EXPECT_FALSE(errors::Unit().PauseOnError);
  EXPECT_EQ(errors::Unit().ErrorHook, nullptr);
  EXPECT_EQ(errors::Unit().ErrorCode, 0);

  // What the user sees: a painted screen reaches the display.
  screen::PaintScreen(screens::MainScreen);
  // With InverseHighlight false, Painted hands attributes through unchanged and the exact colours
  // are compared; were it true, 0x1E would be expected as 0x70.
  EXPECT_TRUE(testing_support::ShowsScreen(*rig, "MainScreen"));
}

}  // namespace
