// The tour the export pictures: the presentation runs headless, on the same units and screens
// as on a terminal, walked once through by its tour script on the virtual clock, and the
// screen is taken at every stop the script gives a caption.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/tour.h"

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

// A pictured stop: "02-general", its caption and its screen.
struct Page {
  std::string file;
  std::string title;
  Screen screen;
};

class TourCast;

// Runs the presentation through its tour on a machine of its own; false with the reason when
// the program did not follow it. Leaves the current machine as it found it. With a cast
// started, the walk is recorded into it too.
bool RunTour(std::vector<Page>& pages, std::string& error, TourCast* cast = nullptr);
// The same through another script.
bool RunTour(const pc::TourScript& script, std::vector<Page>& pages, std::string& error, TourCast* cast = nullptr);

}  // namespace exporter
