// Where the PC screen goes in terminals of each size, and which row gives way one row short.
#include "pc/terminal/screen_fit.h"

#include <gtest/gtest.h>

namespace {

using pc::terminal::FitScreen;
using pc::terminal::ScreenFit;

TEST(ScreenFit, SizesAndTheRowThatGivesWay) {
  struct Case {
    int termRows, termCols;
    uint64_t messageRows;
    bool fits;
    int top, left, hidden;
  };
  const Case cases[] = {
      {25, 80, 0, true, 0, 0, -1},
      {30, 100, 0x1, true, 2, 10, -1},  // room for every row: a message changes nothing
      {24, 80, 0, true, 0, 0, 0},
      {24, 101, 0, true, 0, 10, 0},
      {24, 80, 0x1, true, 0, 0, 1},       // row 1 holds a message: row 2 goes
      {24, 80, 0x7, true, 0, 0, 3},
      {24, 80, 0x1E, true, 0, 0, 0},      // a message lower down leaves row 1 to go
      {24, 80, 0xFFFFFF, true, 0, 0, 0},  // every row but the last: the last still shows
      {23, 80, 0, false, 0, 0, -1},
      {25, 79, 0, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    const ScreenFit fit = FitScreen(25, c.messageRows, c.termRows, c.termCols);
    SCOPED_TRACE(testing::Message() << c.termCols << " x " << c.termRows << " marks " << c.messageRows);
    EXPECT_EQ(fit.fits, c.fits);
    if (!fit.fits) continue;
    EXPECT_EQ(fit.top, c.top);
    EXPECT_EQ(fit.left, c.left);
    EXPECT_EQ(fit.hidden, c.hidden);
  }
}

// Terminal rows and PC rows map both ways around the row left out.
TEST(ScreenFit, RowsMapBothWaysAroundTheRowLeftOut) {
  const ScreenFit fit = FitScreen(25, 0x1, 24, 80);  // row 2 (1 from 0) left out
  const int termOf[] = {0, -1, 1, 2, 23};
  const int pcRows[] = {0, 1, 2, 3, 24};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fit.TermRow(pcRows[i]), termOf[i]) << pcRows[i];
  EXPECT_EQ(fit.PcRow(0), 0);
  EXPECT_EQ(fit.PcRow(1), 2);
  EXPECT_EQ(fit.PcRow(23), 24);
  EXPECT_EQ(fit.PcRow(24), -1);
  EXPECT_EQ(fit.TermRow(25), -1);

  const ScreenFit centred = FitScreen(25, 0, 29, 80);
  EXPECT_EQ(centred.TermRow(0), 2);
  EXPECT_EQ(centred.PcRow(1), -1);
  EXPECT_EQ(centred.PcRow(26), 24);
  EXPECT_EQ(centred.PcRow(27), -1);
}

}  // namespace
