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

void Nothing() {}

// Every setting of the units below the form unit, changed from its start value.
void ChangeEverySetting() {
  static const std::array<uint8_t, 128> map{};
  screen::SnowCheckAllowed = false;
  screen::ScreenSnowCheck = true;
  screen::ScreenRowOverride = 3;
  screen::ScreenColOverride = 4;
  screen::TopLineReserved = false;
  screen::SaveUnder = true;
  menu::MenuStart = 9;
  menu::MenuExit = true;
  menu::MenuColor = 0x12;
  menu::MenuRowShift = 1;
  menu::MenuArmed = true;
  menu::HighlightHook = Nothing;
  menu::HotKeyHook = Nothing;
  menu::HotKeyList = ";";
  menu::MenuEscape = false;
  menu::SideKeysSelect = false;
  menu::UpDownKeysReturn = false;
  menu::InverseHighlight = true;
  menu::MenuTimeout = 5;
  menu::MenuIdleHook = Nothing;
  menu::ColorMap = map.data();
  console::SetRowColMode(1);
  console::EnableEscape();
  console::InsertMode = true;
  console::SetColors(1, 2, 3, 4);
  console::SetActiveGetColor(5, 6);
  console::SetBell(1000, 3, 25);
  errors::ReportErrors = false;
  errors::PauseOnError = true;
  errors::ErrorHook = Nothing;
  errors::ErrorCode = 217;
}

TEST(UnitStartups, ASecondBootStartsAsAFreshlyLoadedProgram) {
  {
    auto first = testing_support::BootMachine(testing_support::On(pc::Adapter::VGAColor, true));
    ASSERT_TRUE(screen::ScreenShadowActive);
    ChangeEverySetting();
  }
  auto rig = testing_support::BootMachine(testing_support::On(pc::Adapter::VGAColor));

  EXPECT_EQ(screen::ScreenSegment, 0xB000);
  EXPECT_EQ(screen::ScreenOffset, 0x8000);
  EXPECT_FALSE(screen::ScreenShadowActive);
  EXPECT_FALSE(screen::ScreenSnowCheck);
  EXPECT_TRUE(screen::SnowCheckAllowed);
  EXPECT_EQ(screen::ScreenRowOverride, 255);
  EXPECT_EQ(screen::ScreenColOverride, 255);
  EXPECT_TRUE(screen::TopLineReserved);
  EXPECT_FALSE(screen::SaveUnder);
  EXPECT_EQ(menu::MenuStart, 1);
  EXPECT_FALSE(menu::MenuExit);
  EXPECT_EQ(menu::MenuColor, 0x70);
  EXPECT_EQ(menu::MenuRowShift, 0);
  EXPECT_FALSE(menu::MenuArmed);
  EXPECT_EQ(menu::HighlightHook, nullptr);
  EXPECT_EQ(menu::HotKeyHook, nullptr);
  EXPECT_EQ(menu::HotKeyList, "");
  EXPECT_TRUE(menu::MenuEscape);
  EXPECT_TRUE(menu::SideKeysSelect);
  EXPECT_TRUE(menu::UpDownKeysReturn);
  EXPECT_FALSE(menu::InverseHighlight);
  EXPECT_EQ(menu::MenuTimeout, 0);
  EXPECT_EQ(menu::MenuIdleHook, nullptr);
  EXPECT_EQ(menu::ColorMap, nullptr);
  EXPECT_FALSE(console::RowColMode);
  EXPECT_EQ(console::MessageRow, 1);
  EXPECT_FALSE(console::EscapeExits);
  EXPECT_FALSE(console::InsertMode);
  EXPECT_EQ(console::NormalColor, 0x07);
  EXPECT_EQ(console::EnhancedColor, 0x70);
  EXPECT_EQ(console::ActiveGetColor, 0);
  EXPECT_EQ(console::BellFrequency, 550);
  EXPECT_EQ(console::BellCount, 0);
  EXPECT_EQ(console::BellDuration, 100);
  EXPECT_EQ(console::VideoSegment, 0xB800);
  EXPECT_EQ(console::VideoOffset, 0);
  EXPECT_FALSE(console::ShadowBufferActive);
  EXPECT_TRUE(errors::ReportErrors);
  EXPECT_FALSE(errors::PauseOnError);
  EXPECT_EQ(errors::ErrorHook, nullptr);
  EXPECT_EQ(errors::ErrorCode, 0);

  // What the user sees: a painted screen reaches the display.
  screen::PaintScreen(screens::MainScreen);
  EXPECT_TRUE(testing_support::ShowsScreen(*rig, "MainScreen"));
}

}  // namespace
