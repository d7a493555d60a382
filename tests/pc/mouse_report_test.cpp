// The terminal's mouse reports as the terminal host reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc/terminal/mouse_report.h"

namespace {

using pc::terminal::MouseReport;
using pc::terminal::ParseSgrMouse;
using Kind = MouseReport::Kind;

// The parameters are button code, column and row, the positions counted from 1, and the final
// letter tells a press from a release. Codes 64 and 65 become wheel -1 and 1 with button left at
// 0.
TEST(MouseReports, SgrForm) {
  struct Case {
    const char* params;
    char final;
    Kind kind;
    int button, wheel, col, row;
  };
  const Case cases[] = {
      {"0;12;5", 'M', Kind::Press, 0, 0, 12, 5},    // left
      {"0;12;5", 'm', Kind::Release, 0, 0, 12, 5},
      {"2;1;1", 'M', Kind::Press, 1, 0, 1, 1},      // xterm's right is the PC's button 1
      {"1;80;25", 'M', Kind::Press, 2, 0, 80, 25},  // middle
      {"16;3;4", 'M', Kind::Press, 0, 0, 3, 4},     // Ctrl held: still a left press
      {"64;9;9", 'M', Kind::Wheel, 0, -1, 9, 9},
      {"65;9;9", 'M', Kind::Wheel, 0, 1, 9, 9},
      {"66;9;9", 'M', Kind::Other, 0, 0, 9, 9},     // a horizontal wheel
      {"32;9;9", 'M', Kind::Other, 0, 0, 9, 9},     // a drag
      {"0;300;200", 'M', Kind::Press, 0, 0, 300, 200},
  };
  for (const Case& c : cases) {
    const std::optional<MouseReport> r = ParseSgrMouse(c.params, c.final);
    // This must be an ASSERT: the checks below read through r, which has to hold a report by then.
    ASSERT_TRUE(r.has_value()) << c.params;
    EXPECT_EQ(r->kind, c.kind) << c.params;
    EXPECT_EQ(r->button, c.button) << c.params;
    EXPECT_EQ(r->wheel, c.wheel) << c.params;
    EXPECT_EQ(r->col, c.col) << c.params;
    EXPECT_EQ(r->row, c.row) << c.params;
  }
}

TEST(MouseReports, WhatIsNoSgrReport) {
  // Each string breaks a rule: too few or too many numbers, column 0, a letter, an empty number, a
  // negative one, or a row too large for an int.
  for (const char* params : {"", "0;12", "0;12;5;1", "0;0;5", "a;1;1", "0;;1", "-1;2;3", "0;1;99999999999"}) {
    EXPECT_FALSE(ParseSgrMouse(params, 'M').has_value()) << params;
  }
  EXPECT_FALSE(ParseSgrMouse("0;1;1", '~').has_value());
}

TEST(MouseReports, X10Form) {
  // Every X10 value is sent with 32 added, so 32 + 6 is column 6 and the 33 used below is column
  // or row 1.
  const MouseReport press = pc::terminal::ParseX10Mouse(32 + 0, 32 + 6, 32 + 7);
  EXPECT_EQ(press.kind, Kind::Press);
  EXPECT_EQ(press.col, 6);
  EXPECT_EQ(press.row, 7);
  const MouseReport release = pc::terminal::ParseX10Mouse(32 + 3, 33, 33);
  EXPECT_EQ(release.kind, Kind::Release);
  EXPECT_EQ(release.button, -1);  // the form does not say which
  EXPECT_EQ(pc::terminal::ParseX10Mouse(32 + 65, 33, 33).wheel, 1);
}

}  // namespace
