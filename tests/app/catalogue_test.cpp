// The 37 compiled screens: decoded by the painter they equal their text form, and their
// header bytes, rectangles and quoted texts are the catalogue's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "menu/menu_engine.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "screen/painter.h"
#include "screen/record_format.h"
#include "screen/video.h"
#include "screens/catalogue.h"
#include "tests/app/screen_check.h"
#include "tests/support/boot.h"

namespace {

using testing_support::ShowsScreen;

// A booted machine, reached as p.rig as the tests below read it.
struct Painted {
  // Owns the machine. It has to stand before the reference below, because members are initialised
  // in declaration order and rig is bound to what this pointer holds. The tests build a new
  // Painted wherever cells left by an earlier screen could be mistaken for freshly painted ones.
  std::unique_ptr<pc::headless::Rig> booted = testing_support::BootMachine();
  pc::headless::Rig& rig = *booted;
};

// What the catalogue is expected to hold for one screen. Numbers, rows and columns count from 1
// and the corners are inclusive, so LevelMark2, row 13 from column 21 to 35, is 15 cells wide.
struct Entry {
  int number;
  const char* name;
  uint8_t top, left, bottom, right;
};

constexpr std::array<Entry, 37> kCatalogue = {{
    {1, "TitleScreen", 2, 1, 25, 80},        {2, "MainScreen", 2, 1, 25, 80},
    {3, "MarketingPage", 3, 21, 24, 78},     {4, "MarketingHelpPage", 3, 21, 24, 78},
    {5, "GeneralPage", 3, 21, 24, 78},       {6, "GeneralHelpPage", 3, 21, 24, 78},
    {7, "CalculatorForm", 3, 21, 24, 78},    {8, "LevelMark1", 7, 21, 7, 69},
    {9, "LevelMark2", 13, 21, 13, 35},       {10, "LevelMark3", 15, 21, 15, 35},
    {11, "LevelMark4", 17, 21, 17, 35},      {12, "LevelMark5", 19, 21, 19, 35},
    {13, "LevelMark6", 21, 21, 21, 35},      {14, "RangeExceededPanel", 10, 38, 23, 77},
    {15, "NarrativePage", 3, 21, 23, 79},    {16, "CalculatorNotesPage", 3, 21, 24, 78},
    {17, "MenuBox", 3, 3, 20, 17},           {18, "ContactsPage", 3, 21, 24, 78},
    {19, "VersionPage", 3, 21, 24, 78},      {20, "VendorsPage", 3, 21, 24, 78},
    {21, "NoLoadPage", 3, 21, 24, 78},       {22, "AdvantagesPage", 3, 21, 24, 78},
    {23, "CommissionsPage", 3, 21, 24, 78},  {24, "TechnologyPage", 3, 21, 24, 78},
    {25, "HardwarePage", 3, 21, 24, 78},     {26, "PricesPage", 3, 21, 24, 78},
    {27, "BlankPanel", 3, 21, 23, 78},       {28, "BlinkResetStrip", 8, 3, 17, 3},
    {29, "MenuBoxInactive", 3, 3, 20, 17},   {30, "RealEstatePage", 3, 21, 24, 78},
    {31, "RealEstateHelpPage", 3, 21, 24, 78}, {32, "HintEnterValues", 25, 4, 25, 60},
    {33, "HintArrowsEnter", 25, 4, 25, 56},  {34, "HintArrows", 25, 4, 25, 57},
    {35, "HintQuit", 25, 4, 25, 56},         {36, "HintAnyKey", 25, 4, 25, 56},
    {37, "HintHelp", 25, 4, 25, 57},
}};

TEST(Catalogue, HeadersAndRectanglesOfAll37) {
  // Equal counts make the loop exhaustive: it looks up each expected name, so a compiled screen
  // absent from the table above would show as a wrong count.
  ASSERT_EQ(screens::kScreenCount, kCatalogue.size());
  for (const Entry& e : kCatalogue) {
    SCOPED_TRACE(e.name);
    const screens::CatalogueEntry* found = screens::FindScreen(e.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, e.number);
    // The number doubles as the position in the compiled table, one-based: screen 14,
    // RangeExceededPanel, must sit at index 13.
    EXPECT_EQ(screens::Catalogue[static_cast<std::size_t>(e.number - 1)].name, e.name);
    const uint8_t* r = found->record;
    const std::string name = e.name;
    // The corners follow the two leading bytes in the order top, left, bottom, right, so
    // LevelMark2 begins 'S', 3, 13, 21, 13, 35. Two later bytes have one exception each,
    // TitleScreen and HintHelp. The 0x00 or 0x0C byte has the value that TitleAndMainScreenTexts
    // finds in MenuColor after painting.
    const std::array<uint8_t, 12> header = {
        'S', 3, e.top, e.left, e.bottom, e.right, 0, static_cast<uint8_t>(name == "TitleScreen" ? 0x00 : 0x0C),
        static_cast<uint8_t>(name == "HintHelp" ? 0x09 : 0x29), 0, 0, 0};
    for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(r[i], header[i]) << "header byte " << i;
  }
  // An unknown name must come back as a null pointer, which is what lets the lookup in the loop
  // above be asserted before it is used.
  EXPECT_EQ(screens::FindScreen("NoSuchScreen"), nullptr);
}

// The cells a record's tokens paint, walked token by token; the walk must end exactly at the
// record's end.
std::size_t CellsOfTokens(const screens::CatalogueEntry& entry, std::size_t& end) {
  using namespace screen::record;
  std::size_t at = kHeaderSize;
  std::size_t cells = 0;
  // Both corners belong to the rectangle, hence the + 1: LevelMark1, row 7 from column 21 to 69,
  // gives 1 row of 49 columns.
  const std::size_t rows = static_cast<std::size_t>(entry.record[kBottomByte] - entry.record[kTopByte] + 1);
  const std::size_t cols = static_cast<std::size_t>(entry.record[kRightByte] - entry.record[kLeftByte] + 1);
  // Stops once the rectangle is full or fewer than two bytes are left, so reading the pair below
  // stays inside the record. Each branch moves forward by at least two bytes, so even a token with
  // a count of zero cannot stall the walk.
  while (at + 1 < entry.size && cells < rows * cols) {
    const uint8_t a = entry.record[at];
    const uint8_t b = entry.record[at + 1];
    // The second byte of a pair decides its kind. A run takes four bytes whatever its length, and
    // its first byte is the number of cells.
    if (b == kCellRun) {
      at += 4;
      cells += a;
    } else if (b == kCellLiteral) {
      // A literal carries two bytes for each cell after its own two: a count of 3 takes 8 bytes
      // and paints 3 cells.
      at += 2 + 2 * static_cast<std::size_t>(a);
      cells += a;
    } else {
      // Any other second byte makes the pair a single cell.
      at += 2;
      cells += 1;
    }
  }
  // Can fall short of the record's size or overshoot it when the tokens are wrong, so the caller
  // compares it for equality.
  end = at;
  return cells;
}

// Decoded by the painter, every record equals its text form cell by cell, characters and
// colours, and its tokens end exactly at the record's end. This is the one comparison of the
// compiled records with the screen files; the compiler's encoder is not asked again.
TEST(Catalogue, EveryRecordRoundTrips) {
  for (const screens::CatalogueEntry& entry : screens::Catalogue) {
    SCOPED_TRACE(std::string(entry.name));
    // A new machine for each record, so that a cell the painter misses cannot match by way of the
    // previous screen.
    Painted p;
    screen::PaintScreen(entry.record);
    EXPECT_TRUE(ShowsScreen(p.rig, std::string(entry.name)));
    std::size_t end = 0;
    const tools::ScreenText text = testing_support::LoadScreenText(std::string(entry.name));
    // The painted picture alone would not reveal surplus bytes after the last cell. This walk
    // does, and it must finish first because it fills in the end position checked next.
    EXPECT_EQ(CellsOfTokens(entry, end), text.chars.size());
    EXPECT_EQ(end, entry.size);
  }
}

// The width counts screen cells, not bytes: a bullet or an arrow is one cell but three bytes of
// UTF-8, so the size of a literal holding one would be too wide.
std::string Utf8At(const pc::headless::Rig& rig, int row, int col, int width) {
  return rig.RowUtf8(row, col, width);
}

// Both ends are included, and a range whose end lies before its start checks nothing.
void ExpectAttr(const pc::headless::Rig& rig, int row, int from, int to, uint8_t attr) {
  for (int col = from; col <= to; ++col) EXPECT_EQ(rig.AttrAt(row, col), attr) << "row " << row << " column " << col;
}

TEST(Catalogue, TitleAndMainScreenTexts) {
  {
    Painted p;
    screen::PaintScreen(screens::TitleScreen);
    EXPECT_EQ(Utf8At(p.rig, 25, 4, 19), " • Press any key.  ");
    EXPECT_EQ(p.rig.CharAt(25, 5), 0x07);
    EXPECT_EQ(p.rig.AttrAt(25, 5), 0xCF);
    ExpectAttr(p.rig, 25, 6, 22, 0x4F);
    EXPECT_EQ(Utf8At(p.rig, 25, 44, 34), " Quillstream approval: QK170491MV ");
    ExpectAttr(p.rig, 25, 44, 77, 0x78);
    EXPECT_EQ(Utf8At(p.rig, 6, 4, 41), "  Access to a better financial future.   ");
    EXPECT_EQ(screen::Unit().MenuColor, 0x00);
  }
  {
    Painted p;
    screen::PaintScreen(screens::MainScreen);
    EXPECT_EQ(Utf8At(p.rig, 25, 4, 32), " Press first letter, ↑↓, or ◄─┘ ");
    ExpectAttr(p.rig, 25, 4, 35, 0x4F);
    // Row 25 is left out because the key hint there runs from column 4 to 35 and so crosses column
    // 19.
    for (int row = 2; row <= 24; ++row) {
      EXPECT_EQ(p.rig.CharAt(row, 19), 0xB3);
      EXPECT_EQ(p.rig.AttrAt(row, 19), 0x01);
    }
    for (int row = 2; row <= 25; ++row) {
      for (int col : {1, 80}) {
        EXPECT_EQ(p.rig.CharAt(row, col), 0xB0);
        EXPECT_EQ(p.rig.AttrAt(row, col), 0x1F);
      }
    }
    for (int row = 3; row <= 17; ++row) ExpectAttr(p.rig, row, 23, 68, 0x08);
    EXPECT_EQ(screen::Unit().MenuColor, 0x0C);
  }
}

constexpr std::array<const char*, 14> kItems = {
    "General", "Version", "Local Vendors", "No Load Retail", "Marketing", "Advantages", "Commissions",
    "What-if?", "Technology", "Hardware", "Prices", "Real Estate", "Subscriptions", "Quit"};

TEST(Catalogue, MenuBoxesHotLettersAndInactiveColour) {
  for (bool inactive : {false, true}) {
    Painted p;
    screen::PaintScreen(inactive ? screens::MenuBoxInactive : screens::MenuBox);
    for (std::size_t i = 0; i < kItems.size(); ++i) {
      // One item to a row from row 3: "What-if?", at index 7, is on row 10, and "Quit" ends the
      // list on row 16.
      const int row = 3 + static_cast<int>(i);
      const std::string item = kItems[i];
      EXPECT_EQ(p.rig.RowText(row, 4, static_cast<int>(item.size())), item);
      EXPECT_EQ(p.rig.AttrAt(row, 4), inactive ? 0x09 : 0x0B);
      ExpectAttr(p.rig, row, 5, 3 + static_cast<int>(item.size()), inactive ? 0x09 : 0x0A);
      // From the cell after the word to the box's edge: columns 11 to 17 for "General". "No Load
      // Retail" fills columns 4 to 17 by itself, so its range is 18 to 17 and nothing is checked.
      ExpectAttr(p.rig, row, 4 + static_cast<int>(item.size()), 17, 0x07);
      EXPECT_EQ(p.rig.AttrAt(row, 3), 0x07);
    }
    // The box reaches row 20 but the fourteen items end on row 16, so the remaining rows must be
    // blank.
    for (int row = 17; row <= 20; ++row) EXPECT_EQ(p.rig.RowText(row, 3, 15), std::string(15, ' '));
  }
}

TEST(Catalogue, KeyHints) {
  struct Hint {
    screen::ScreenRecord record;
    const char* text;
    std::vector<int> blinking;  // columns in 0xCF
  };
  const std::vector<Hint> hints = {
      {screens::HintEnterValues, " ↑↓   Enter values.     ◄─┘ ", {}},
      {screens::HintArrowsEnter, " Press ↑↓ or ◄─┘  ", {11, 12, 17, 18, 19}},
      {screens::HintArrows, "  ↑↓  ", {6, 7}},
      {screens::HintQuit, " ↑↓   Press \"Q\" or ◄─┘ ", {23, 24, 25}},
      {screens::HintAnyKey, "  • Press any key.  ", {6}},
      {screens::HintHelp, "  Press ↑↓ or F1  ", {18, 19}},
  };
  for (const Hint& h : hints) {
    SCOPED_TRACE(h.text);
    Painted p;
    screen::PaintScreen(h.record);
    // Decoded only to count cells: the "Press any key" hint is 20 glyphs but 22 bytes, and it
    // occupies columns 4 to 23.
    std::u32string glyphs;
    ASSERT_TRUE(pc::DecodeUtf8(h.text, glyphs));
    const int width = static_cast<int>(glyphs.size());
    EXPECT_EQ(Utf8At(p.rig, 25, 4, width), h.text);
    for (int col = 4; col < 4 + width; ++col) {
      const bool blinks = std::find(h.blinking.begin(), h.blinking.end(), col) != h.blinking.end();
      EXPECT_EQ(p.rig.AttrAt(25, col), blinks ? 0xCF : 0x4F) << "column " << col;
    }
    const screens::CatalogueEntry* entry = nullptr;
    // The hints above hold just the record, so the catalogue entry is found by comparing records.
    for (const auto& e : screens::Catalogue) if (e.record == h.record) entry = &e;
    ASSERT_NE(entry, nullptr);
    // The fourth corner in the header is the right edge. Beyond the text, each hint must fill its
    // strip up to there with the same character and colour as the main screen's side borders; for
    // HintAnyKey that is columns 24 to 56.
    const int right = entry->record[5];
    for (int col = 4 + width; col <= right; ++col) {
      EXPECT_EQ(p.rig.CharAt(25, col), 0xB0);
      EXPECT_EQ(p.rig.AttrAt(25, col), 0x1F);
    }
  }
}

TEST(Catalogue, CalculatorScreens) {
  // One machine serves the whole test on purpose: the panel and the mark are painted over the
  // form.
  Painted p;
  screen::PaintScreen(screens::CalculatorForm);
  // Checks the colour of each cell as well as the text. It takes the width from the byte count, so
  // it suits plain ASCII only.
  auto expectText = [&](int row, int col, const std::string& text, uint8_t attr) {
    EXPECT_EQ(p.rig.RowText(row, col, static_cast<int>(text.size())), text) << "row " << row;
    ExpectAttr(p.rig, row, col, col + static_cast<int>(text.size()) - 1, attr);
  };
  expectText(3, 21, "WHAT-IF COMMISSION PROJECTION CALCULATOR", 0x0A);
  // The label's 46 characters end at column 66, right before the three-cell field at 67.
  EXPECT_EQ(p.rig.RowText(6, 21, 46), "Number of first level subscribers you enroll: ");
  expectText(6, 67, "___", 0x0D);
  EXPECT_EQ(p.rig.RowText(9, 21, 44), "Average number of subscribers enrolled by...");
  const std::array<const char*, 5> levels = {"2nd levels: ", "3rd levels: ", "4th levels: ", "5th levels: ",
                                             "6th levels: "};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Averages for levels 2 to 6 stand on every other row, 12 to 20. Their 12-character labels
    // start at column 21, which puts the fields at column 33.
    const int row = 12 + 2 * static_cast<int>(i);
    expectText(row, 21, levels[i], 0x0F);
    expectText(row, 33, "___", 0x0D);
  }
  EXPECT_NE(p.rig.RowText(15, 43, 33).find("Commissions"), std::string::npos);
  // Opposite corners of the results box: 33 columns wide, 43 to 75, the same width the text
  // searches here read.
  EXPECT_EQ(p.rig.CharAt(15, 43), 0xDA);
  EXPECT_EQ(p.rig.CharAt(22, 75), 0xD9);
  EXPECT_EQ(p.rig.AttrAt(15, 43), 0x1B);
  const std::array<const char*, 3> money = {"Upfront.........$ ", "Monthly.........$ ", "Annual..........$ "};
  for (std::size_t i = 0; i < money.size(); ++i) {
    const int row = 17 + 2 * static_cast<int>(i);
    EXPECT_EQ(p.rig.RowText(row, 46, 18), money[i]);
    EXPECT_EQ(p.rig.RowText(row, 64, 9), std::string(9, '_'));
    const std::string line = money[i];
    for (std::size_t k = 0; k < line.size(); ++k) {
      // Only the dot leaders are held to this colour; the words and the dollar sign are compared
      // as text alone.
      if (line[k] == '.') {
        EXPECT_EQ(p.rig.AttrAt(row, 46 + static_cast<int>(k)), 0x19);
      }
    }
  }

  screen::PaintScreen(screens::RangeExceededPanel);
  for (const char* line : {"Parameters exceed the nine", "digit output range of this", "calculator."}) {
    // The lines may sit anywhere inside the panel, so a flag is needed: without it, a line that
    // never appears would skip the colour check and pass.
    bool found = false;
    for (int row = 15; row <= 21; ++row) {
      const std::size_t at = p.rig.RowText(row, 43, 33).find(line);
      if (at != std::string::npos) {
        found = true;
        // The offset found is zero-based from column 43, so an offset of 3 means column 46.
        EXPECT_EQ(p.rig.AttrAt(row, 43 + static_cast<int>(at)), 0x4E);
      }
    }
    EXPECT_TRUE(found) << line;
  }
  // The same cell was 0x1B under the form, which shows that the panel has covered the box.
  EXPECT_EQ(p.rig.AttrAt(15, 43), 0x4F);

  screen::PaintScreen(screens::LevelMark1);
  // The first mark is 49 cells long, from the start of the label to the end of its input field at
  // column 69.
  for (int col = 21; col <= 69; ++col) {
    EXPECT_EQ(p.rig.CharAt(7, col), 0xC4);
    EXPECT_EQ(p.rig.AttrAt(7, col), 0x04);
  }
}

TEST(Catalogue, TopicHeadlinesOnRowThree) {
  const std::vector<std::pair<screen::ScreenRecord, std::string>> pages = {
      {screens::GeneralPage, "GENERAL INFORMATION"},
      {screens::GeneralHelpPage, "GENERAL INFORMATION"},
      {screens::MarketingPage, "MULTI-LEVEL MARKETING (MLM)"},
      {screens::MarketingHelpPage, "MULTI-LEVEL MARKETING (MLM)"},
      {screens::ContactsPage, "QUILLSTREAM SALES CONTACTS"},
      {screens::VersionPage, "VERSION AND PROGRAM INFORMATION"},
      {screens::VendorsPage, "LOCAL VENDOR INFORMATION"},
      {screens::NoLoadPage, "NO LOAD RETAIL - WHY QUILLSTREAM CAN OFFER SAVINGS"},
      {screens::AdvantagesPage, "ADVANTAGES OF THE QUILLSTREAM SERVICE"},
      {screens::CommissionsPage, "COMMISSIONS"},
      {screens::TechnologyPage, "TECHNOLOGY RAMIFICATIONS OF QUILLSTREAM"},
      {screens::HardwarePage, "HARDWARE REQUIREMENTS"},
      {screens::PricesPage, "SOFTWARE AND SUBSCRIPTION PRICES"},
      {screens::CalculatorNotesPage, "WHAT-IF COMMISSION PROJECTION CALCULATOR"},
      {screens::NarrativePage, "WHAT-IF COMMISSION PROJECTION CALCULATOR"},
  };
  for (const auto& [record, headline] : pages) {
    // Some neighbouring pages share a headline, so on a reused screen a page that failed to paint
    // its own could pass with the one before it.
    Painted p;
    screen::PaintScreen(record);
    EXPECT_EQ(p.rig.RowText(3, 21, static_cast<int>(headline.size())), headline);
    EXPECT_EQ(p.rig.AttrAt(3, 21), 0x0A) << headline;
  }
  Painted p;
  screen::PaintScreen(screens::RealEstateHelpPage);
  // Searched across all 58 columns of the page, since the marker follows a headline whose length
  // is not fixed here.
  EXPECT_NE(p.rig.RowText(3, 21, 58).find("(CONTINUED)"), std::string::npos);
  // The functional lines that point to F1.
  auto pageHas = [](screen::ScreenRecord record, const std::string& text) {
    Painted q;
    screen::PaintScreen(record);
    // Starts below the headline and runs to the pages' last row. A text broken over two rows would
    // not be found.
    for (int row = 4; row <= 24; ++row) {
      if (q.rig.RowText(row, 21, 58).find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(pageHas(screens::GeneralPage, "Press F1 for more."));
  EXPECT_TRUE(pageHas(screens::RealEstatePage, "Press F1 for more details."));
  EXPECT_TRUE(pageHas(screens::MarketingPage, "F1"));
}

}  // namespace
