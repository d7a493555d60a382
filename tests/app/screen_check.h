// Helpers for tests that compare the screen with the screen text files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "menu/menu_engine.h"
#include "pc/headless/headless_host.h"
#include "tools/screen_text.h"

namespace testing_support {

inline tools::ScreenText LoadScreenText(const std::string& name) {
  const std::string path = std::string(LANTERN_SOURCE_DIR) + "/app/screens/" + name + ".screen";
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  tools::ScreenText text;
  std::string error;
  EXPECT_TRUE(tools::ParseScreenText(content.str(), path, text, error)) << error;
  return text;
}

// Rows the text form covers on screen: a 24-row full screen sits on rows 2-25.
inline int FirstScreenRow(const tools::ScreenText& text) {
  const int rows = text.bottom - text.top + 1;
  const int cols = text.right - text.left + 1;
  if (cols == 80 && (rows == 24 || rows == 25)) return rows == 24 ? 2 : 1;
  return text.top;
}

// An attribute of a screen record as the painter puts it on the screen: in the monochrome mode
// reduced to reverse, bright and normal (blink kept).
inline uint8_t Painted(uint8_t attr) {
  if (!screen::Unit().InverseHighlight) return attr;
  const auto blink = static_cast<uint8_t>(attr & 0x80);
  if ((attr & 0x70) != 0) return static_cast<uint8_t>(blink | 0x70);
  return static_cast<uint8_t>(blink | ((attr & 0x08) != 0 ? 0x0F : 0x07));
}

// Every cell of the screen's rectangle as its text form gives it, as painted; reports the first
// difference.
inline ::testing::AssertionResult ShowsScreen(const pc::headless::Rig& rig, const std::string& name) {
  const tools::ScreenText text = LoadScreenText(name);
  const int width = text.right - text.left + 1;
  const int height = text.bottom - text.top + 1;
  const int firstRow = FirstScreenRow(text);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * width + c);
      const int row = firstRow + r;
      const int col = text.left + c;
      if (rig.CharAt(row, col) != text.chars[i] || rig.AttrAt(row, col) != Painted(text.attrs[i])) {
        return ::testing::AssertionFailure()
               << name << " differs at row " << row << " column " << col << ": screen has char 0x"
               << std::hex << int(rig.CharAt(row, col)) << " attr 0x" << int(rig.AttrAt(row, col))
               << ", record has char 0x" << int(text.chars[i]) << " attr 0x" << int(Painted(text.attrs[i]));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
