/*
 * Draws a text screen as one palette index per pixel and packs it into a PNG in memory.
 * ScreenPixels looks up the glyph and colours of each cell, and passes the picture to Scaled when
 * a larger one is asked for. ScreenPng takes the unscaled picture, adds the palette and runs
 * libpng twice, first for the size and then for the bytes.
 */
#include "export/png_page.h"

#include <png.h>

#include <algorithm>

#include "export/glyphs.h"
#include "export/look.h"

namespace exporter {

namespace {

// At scale 3 the 640 x 400 input becomes 1920 x 1200, nine times the bytes. The pixels are widened
// into the first of each group of three output lines, and the other two are copies of it.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& pixels, int scale) {
  const auto width = static_cast<std::size_t>(kPngWidth), factor = static_cast<std::size_t>(scale);
  std::vector<uint8_t> out(pixels.size() * factor * factor);
  for (std::size_t y = 0; y < static_cast<std::size_t>(kPngHeight); ++y) {
    uint8_t* line = out.data() + y * factor * width * factor;
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t k = 0; k < factor; ++k) line[x * factor + k] = pixels[y * width + x];
    }
    for (std::size_t k = 1; k < factor; ++k) std::copy(line, line + width * factor, line + k * width * factor);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> ScreenPixels(const Screen& screen, int scale) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kPngWidth * kPngHeight));
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Glyph& glyph = kCp437Glyphs[screen.Char(row, col)];
      const CellColors colors = ColorsOf(screen.Attr(row, col), screen.blink);
      for (int y = 0; y < kGlyphHeight; ++y) {
        // Cells count from 1 and pixels from 0: row 2, column 3 starts 16 lines down and 16 pixels
        // in.
        uint8_t* line = pixels.data() + static_cast<std::size_t>(((row - 1) * kGlyphHeight + y) * kPngWidth + (col - 1) * kGlyphWidth);
        for (int x = 0; x < kGlyphWidth; ++x) {
          const bool ink = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
          line[x] = ink ? colors.fg : colors.bg;
        }
      }
    }
  }
  return scale > 1 ? Scaled(pixels, scale) : pixels;
}

bool ScreenPng(const Screen& screen, std::string& png, std::string& error) {
  const std::vector<uint8_t> pixels = ScreenPixels(screen);
  std::array<uint8_t, 16 * 3> colormap{};
  for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
    colormap[i * 3] = kVgaPalette[i].r;
    colormap[i * 3 + 1] = kVgaPalette[i].g;
    colormap[i * 3 + 2] = kVgaPalette[i].b;
  }
  // libpng's simplified interface: a palette image of sixteen entries, written as a 4-bit
  // palette PNG, with libpng's own error handling (no setjmp here).
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kPngWidth;
  image.height = kPngHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;
  png_alloc_size_t size = 0;
  // This libpng macro takes image and size themselves, not their addresses, and only works out the
  // size. The row stride of 0 means rows packed without gaps.
  if (png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, colormap.data()) == 0) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  png.resize(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, colormap.data()) == 0) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  // The second call sets size to the bytes written, so the string is cut to that.
  png.resize(size);
  return true;
}

}  // namespace exporter
