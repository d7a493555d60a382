/*
 * Checks the screen catalogue from both ends: the tools that guard and write it, and the generated
 * result linked into this test. The clash checks work on hand-built ScreenFile values, and the
 * write check on a scratch folder. The generated catalogue is compared with the shipped .screen
 * files, parsed afresh with tools::ParseScreenText, so a catalogue out of step with its sources
 * fails here.
 */
#include "tools/catalogue_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "screen/record_format.h"
#include "screens/catalogue.h"

namespace {

namespace fs = std::filesystem;
using tools::ScreenFile;

// Fills just the path, name and number; the rest of the screen keeps its defaults.
ScreenFile File(const char* path, const char* name, int number) {
  ScreenFile f;
  f.path = path;
  f.screen.name = name;
  f.screen.number = number;
  return f;
}

TEST(CheckCatalogue, RejectsClashingNamesAndNumbers) {
  struct Case {
    const char* what;
    std::vector<ScreenFile> files;
    const char* error;  // empty: accepted
  };
  // In a clash between two files the later one is blamed and the earlier one named as the holder.
  const std::vector<Case> cases = {
      {"distinct", {File("a.screen", "A", 1), File("b.screen", "B", 2)}, ""},
      {"same name", {File("a.screen", "A", 1), File("b.screen", "A", 2)},
       "b.screen: screen name 'A' is also used by a.screen"},
      {"same number", {File("a.screen", "A", 4), File("b.screen", "B", 4)},
       "b.screen: screen number 4 is also used by a.screen"},
      {"catalogue's own name", {File("a.screen", "FindScreen", 1)},
       "a.screen: the name 'FindScreen' is taken by the catalogue itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // The expected verdict follows from the message: an empty one means true. Since the string is
    // new for each case, the next check also proves that acceptance leaves it empty.
    EXPECT_EQ(tools::CheckCatalogue(c.files, error), std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST(WriteIfChanged, LeavesAnUnchangedFileUntouched) {
  const fs::path dir = fs::temp_directory_path() / ("screenc_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  const fs::path file = dir / "screens" / "catalogue.h";
  std::string error;
  ASSERT_TRUE(tools::WriteIfChanged(file, "one", error)) << error;  // creates the folder too

  // An hour back, so that a rewrite would show even where file times are coarse.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, old);
  ASSERT_TRUE(tools::WriteIfChanged(file, "one", error)) << error;
  EXPECT_EQ(fs::last_write_time(file), old);

  ASSERT_TRUE(tools::WriteIfChanged(file, "two", error)) << error;
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "two");
  EXPECT_NE(fs::last_write_time(file), old);
  fs::remove_all(dir);
}

// The catalogue the build generated holds every shipped file's record, sorted by number, with
// the file's rectangle and settings in its header. (The cells are compared once, decoded by the
// painter, in the application's catalogue test.)
TEST(GeneratedCatalogue, MatchesTheShippedFiles) {
  std::map<std::string, tools::ScreenText> shipped;
  for (const auto& entry : fs::directory_iterator(LANTERN_SCREENS_DIR)) {
    if (entry.path().extension() != ".screen") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tools::ScreenText s;
    std::string error;
    ASSERT_TRUE(tools::ParseScreenText(content, entry.path().string(), s, error)) << error;
    shipped[s.name] = s;
  }
  // With equal sizes, rising numbers and each entry matched below by name and number, no two
  // entries can share a file, so none is left out.
  ASSERT_EQ(screens::Catalogue.size(), shipped.size());

  int previous = 0;
  for (const auto& entry : screens::Catalogue) {
    SCOPED_TRACE(std::string(entry.name));
    // Strictly greater: a repeated number fails, and so does a first number below 1.
    EXPECT_GT(entry.number, previous);
    previous = entry.number;
    const auto found = shipped.find(std::string(entry.name));
    ASSERT_NE(found, shipped.end());
    EXPECT_EQ(entry.number, found->second.number);
    using namespace screen::record;
    const tools::ScreenText& text = found->second;
    const std::vector<uint8_t> header(entry.record, entry.record + kHeaderSize);
    // Vector equality covers length too, so kHeaderSize must be 12: nine fields and three zeros.
    EXPECT_EQ(header, (std::vector<uint8_t>{kSignature, kFormat, text.top, text.left, text.bottom, text.right,
                                            text.border, text.menuColor, text.mode, 0, 0, 0}));
    // Compares addresses: the lookup must return the catalogue's own element.
    EXPECT_EQ(screens::FindScreen(entry.name), &entry);
  }
  EXPECT_EQ(screens::FindScreen("NoSuchScreen"), nullptr);
  // Differs from TitleScreen in case alone, so lookup must be case-sensitive.
  EXPECT_EQ(screens::FindScreen("titlescreen"), nullptr);
}

TEST(GeneratedCatalogue, NamedArraysAreTheCatalogueRecords) {
  const auto* title = screens::FindScreen("TitleScreen");
  ASSERT_NE(title, nullptr);
  // Pointers again: the named array and the entry must share one record, not hold equal copies.
  EXPECT_EQ(title->record, screens::TitleScreen);
  EXPECT_EQ(title->number, 1);
  const auto* hint = screens::FindScreen("HintHelp");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->record, screens::HintHelp);
}

}  // namespace
