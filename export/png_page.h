// The screen as a picture: 640 x 400 pixels, every cell drawn with the 8 x 16 console font in
// the VGA palette, blinking characters in their visible phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/tour.h"

namespace exporter {

inline constexpr int kPngWidth = kCols * 8;
inline constexpr int kPngHeight = kRows * 16;

// Palette index (PC colour 0-15) of every pixel, row by row; scale: every pixel drawn as a
// scale x scale square.
std::vector<uint8_t> ScreenPixels(const Screen& screen, int scale = 1);

// The PNG file; false with libpng's reason.
bool ScreenPng(const Screen& screen, std::string& png, std::string& error);

}  // namespace exporter
