// The field editor and the mouse: a left click on a field of the READ moves the editor there,
// to the column clicked, after the checks of leaving the field it was in.
#include <string>
#include <utility>
#include <vector>

#include "tests/sayget4/read_fixture.h"

namespace {

using namespace sayget4;
constexpr uint8_t kF2 = pc::keys::scan::kF1 + 1;

class FieldClicks : public ReadFixture {
 protected:
  void SetUp() override {
    ReadFixture::SetUp();
    pc::MachineConfig config;
    config.mouse = true;
    Boot(config);
    console::SetBell(kBellHz, 1, 10);
    ASSERT_TRUE(Unit().SGMouse);
    // Integer fields of width 5 at columns 10-14 of rows 5, 6 and 7, holding 11, 22 and 33.
    for (uint8_t i = 0; i < 3; ++i) {
      numbers[i] = static_cast<int16_t>(11 * (i + 1));
      SayGet(10, static_cast<uint8_t>(5 + i), "", &numbers[i], kInteger, 5, 0);
    }
    // F2 notes where the editor is: the field and the console cursor (column, row).
    OnKey(kF2, [this] { seen.push_back({Unit().SGFieldNumber, ConsoleCursor()}); });
  }
  void Click(int col, int row) {
    host().MouseClick(col, row);
    host().Pause(10);
  }

  std::array<int16_t, 3> numbers{};
  std::vector<std::pair<int, std::pair<int, int>>> seen;
};

TEST_F(FieldClicks, AClickMovesTheEditorToTheFieldAndColumn) {
  Click(13, 7);  // field 3, its fourth column
  Keys({"F2", "Ctrl-Y", "4", "Ctrl-W"});
  ReadGets();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 3);
  EXPECT_EQ(seen[0].second, std::make_pair(13, 7));
  // Field 1 was left as it was; field 3 was blanked from the click on and typed into.
  EXPECT_EQ(numbers[0], 11);
  EXPECT_EQ(numbers[1], 22);
  EXPECT_EQ(numbers[2], 4);
}

TEST_F(FieldClicks, AClickInTheFieldMovesTheCursorWithinIt) {
  Keys({"F2"});
  host().Pause(10);
  Click(12, 5);
  Keys({"F2", "Ctrl-W"});
  ReadGets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(1, std::make_pair(10, 5)));
  EXPECT_EQ(seen[1], std::make_pair(1, std::make_pair(12, 5)));
}

TEST_F(FieldClicks, ClicksOffTheFieldsAndOnSkippedOnesMoveNothing) {
  Field(2).SkipField = true;
  Click(9, 6);   // left of field 2
  Click(15, 7);  // right of field 3
  Click(40, 20);
  Click(11, 6);  // on field 2, which the READ passes over
  Keys({"F2", "Ctrl-W"});
  ReadGets();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(1, std::make_pair(10, 5)));
}

TEST_F(FieldClicks, AFieldThatRefusesToBeLeftKeepsTheEditorAndForgetsTheClick) {
  bool refuse = true;
  OnValid(1, [&refuse] {
    Unit().SGValid = !refuse;
    refuse = false;
  });
  Click(10, 7);
  // Refused: still in field 1. Enter then goes on to field 2, not to the field clicked.
  Keys({"F2", "Enter", "F2", "Ctrl-W"});
  ReadGets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 1);
  EXPECT_EQ(seen[1].first, 2);
  EXPECT_EQ(Bells(), 0);  // a valid procedure's refusal is silent
}

TEST_F(FieldClicks, AClickMadeBeforeTheReadIsNotForItsFields) {
  machine().mouse().MoveTo(9, 6);  // field 2, cells from 0
  machine().mouse().Press(0);
  machine().mouse().Release(0);
  Keys({"F2", "Ctrl-W"});
  ReadGets();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 1);
}

}  // namespace
