// The fixed tour of the presentation that the export pictures: the program runs headless, on
// the same units and screens as on a terminal, typed at by a script, and the screen is taken
// at every stop where it waits for the next key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporter {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// The visible text screen at one moment.
struct Screen {
  std::array<uint8_t, kRows * kCols * 2> cells{};  // character, attribute; row by row
  bool blink = true;  // attribute bit 7 blinks; off: it brightens the background

  // Rows and columns from 1.
  uint8_t Char(int row, int col) const { return cells[Index(row, col)]; }
  uint8_t Attr(int row, int col) const { return cells[Index(row, col) + 1]; }
  // One row as UTF-8.
  std::string RowUtf8(int row) const;

 private:
  static std::size_t Index(int row, int col) { return static_cast<std::size_t>(((row - 1) * kCols + col - 1) * 2); }
};

// One wait of the program on the tour. A stop with a name is pictured; one without is only
// passed on the way (an intermediate screen the tour does not keep).
struct TourStep {
  std::string_view name;   // file name part, "general"; empty: not pictured
  std::string_view title;  // caption, "General"
  std::string_view shows;  // UTF-8 text the screen must hold here, so a tour gone astray is caught
  std::string_view keys;   // key names typed next, blank-separated ("Down", "F1", "6", "Enter")
};

const std::vector<TourStep>& Tour();

// A pictured stop: "02-general", its caption and its screen.
struct Page {
  std::string file;
  std::string title;
  Screen screen;
};

// Runs the presentation through the tour on a machine of its own; false with the reason when
// the program did not follow it. Leaves the current machine as it found it.
bool RunTour(std::vector<Page>& pages, std::string& error);
// The same through other steps.
bool RunTour(const std::vector<TourStep>& steps, std::vector<Page>& pages, std::string& error);

// The keys of a step as the BIOS keeps them (character, scan code): a key name, or digits typed
// one by one ("28"); false with the first word that is neither.
bool KeysOfStep(std::string_view keys, std::vector<std::pair<uint8_t, uint8_t>>& out, std::string& bad);

}  // namespace exporter
