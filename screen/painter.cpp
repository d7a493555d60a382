/*
 * Turns a compressed screen record into cells in screen memory. PaintScreen checks the header,
 * places the rectangle, saves what lies under it if asked, and has one Decoder walk the tokens, in
 * one call for a full screen or row by row for a window. Colours are translated on the way and
 * CopyCellsIn does the writing. The painted span is tracked for the refresh at the end, and the
 * decoder's final position is where the menu trailer is read.
 */
#include "screen/painter.h"

#include <algorithm>
#include <array>

#include "pc/bios.h"
#include "pc/machine.h"
#include "screen/video.h"
#include "screen/window_stack.h"

namespace screen {

namespace {

using namespace record;
// A token's count is one byte, so 255 cells hold the longest run or literal.
constexpr uint32_t kRunBuffer = kMaxTokenCount;

bool Translating() {
  const ScreenState& s = Unit();
  return s.ColorMap != nullptr || s.InverseHighlight;
}

// The table has 128 entries, so the blink bit is left out of the index and put back afterwards:
// 0x9F looks up entry 0x1F. Callers check that ColorMap is set.
uint8_t MapColor(uint8_t attr) {
  return static_cast<uint8_t>(Unit().ColorMap[attr & 0x7F] | (attr & 0x80));
}

// Any background colour becomes inverse, otherwise a bright foreground becomes bright white and
// the rest plain: 0x1E gives 0x70, 0x0E gives 0x0F and 0x83 gives 0x87.
uint8_t Monochrome(uint8_t attr) {
  const auto blink = static_cast<uint8_t>(attr & 0x80);
  if ((attr & 0x70) != 0) return static_cast<uint8_t>(blink | 0x70);
  if ((attr & 0x08) != 0) return static_cast<uint8_t>(blink | 0x0F);
  return static_cast<uint8_t>(blink | 0x07);
}

// Runs and single cells take the colour map first; literals and the blank line the
// monochrome reduction first.
uint8_t TranslateMapFirst(uint8_t attr) {
  const ScreenState& s = Unit();
  if (s.ColorMap != nullptr) return MapColor(attr);
  if (s.InverseHighlight) return Monochrome(attr);
  return attr;
}

uint8_t TranslateMonoFirst(uint8_t attr) {
  const ScreenState& s = Unit();
  if (s.InverseHighlight) return Monochrome(attr);
  if (s.ColorMap != nullptr) return MapColor(attr);
  return attr;
}

// Decodes tokens into the screen. A record is trusted to be well formed, but the decoder
// still never reads past the record's tokens' own counts and never writes off the screen
// (CopyCellsIn clips at the buffer's end).
class Decoder {
 public:
  explicit Decoder(const uint8_t* tokens) : p_(tokens) {}

  // Writes cells from screen address `at` until `count` cells are done; a token that runs
  // past the count still paints in full, as the stream continues there.
  void Decode(uint32_t& at, uint32_t count) {
    // The count starts afresh on each call while p_ carries on, so a window's tokens have to end
    // where its rows end.
    uint32_t done = 0;
    while (done < count) {
      const uint8_t a = p_[0];
      const uint8_t b = p_[1];
      p_ += 2;
      if (b == kCellRun) {
        // Pending single cells belong before this token, and at does not move until they are
        // written.
        Flush(at);
        const uint16_t cell = static_cast<uint16_t>(p_[0] | (TranslateMapFirst(p_[1]) << 8));
        p_ += 2;
        FillCells(buffer_.data(), a, cell);
        CopyCellsIn(buffer_.data(), at, a);
        at += a * 2u;
        done += a;
      } else if (b == kCellLiteral) {
        Flush(at);
        if (Translating()) {
          for (uint32_t i = 0; i < a; ++i) {
            buffer_[i * 2] = p_[i * 2];
            buffer_[i * 2 + 1] = TranslateMonoFirst(p_[i * 2 + 1]);
          }
          CopyCellsIn(buffer_.data(), at, a);
        } else {
          CopyCellsIn(p_, at, a);
        }
        p_ += a * 2u;
        at += a * 2u;
        done += a;
      } else {
        // Single cells in a row are gathered and copied as one block.
        if (singles_ == kRunBuffer) Flush(at);
        singleBuffer_[singles_ * 2] = a;
        // Here b cannot be 0x00 or 0xFF, as those mark the other tokens; a cell with such an
        // attribute has to be stored in a run or literal.
        singleBuffer_[singles_ * 2 + 1] = Translating() ? TranslateMapFirst(b) : b;
        ++singles_;
        done += 1;
      }
    }
    // After this, at is the address just past the last cell, which PaintScreen uses as the end of
    // the painted span.
    Flush(at);
  }

  const uint8_t* position() const { return p_; }

 private:
  void Flush(uint32_t& at) {
    if (singles_ == 0) return;
    CopyCellsIn(singleBuffer_.data(), at, singles_);
    at += singles_ * 2u;
    singles_ = 0;
  }

  const uint8_t* p_;
  std::array<uint8_t, kRunBuffer * 2> buffer_{};
  std::array<uint8_t, kRunBuffer * 2> singleBuffer_{};
  uint32_t singles_ = 0;
};

}  // namespace

void FillCells(uint8_t* buffer, uint32_t count, uint16_t cell) {
  for (uint32_t i = 0; i < count; ++i) {
    buffer[i * 2] = static_cast<uint8_t>(cell & 0xFF);
    buffer[i * 2 + 1] = static_cast<uint8_t>(cell >> 8);
  }
}

void PaintScreen(ScreenRecord record) {
  ScreenState& s = Unit();
  if (s.ScreenSnowCheck && !s.SnowCheckAllowed) s.ScreenSnowCheck = false;
  s.MenuRowShift = s.TopLineReserved ? 0 : 1;
  if (record == nullptr || record[kSignatureByte] != kSignature || record[kFormatByte] != kFormat) return;

  uint8_t top = record[kTopByte];
  uint8_t left = record[kLeftByte];
  uint8_t bottom = record[kBottomByte];
  uint8_t right = record[kRightByte];
  const bool moved = s.ScreenRowOverride != 255 && s.ScreenColOverride != 255;
  // Shifts wrap modulo 256, so a move up works too: from row 10 to row 4 the shift is 250, and a
  // menu row 12 becomes 6.
  const auto rowShift = static_cast<uint8_t>(s.ScreenRowOverride - top);
  const auto colShift = static_cast<uint8_t>(s.ScreenColOverride - left);
  if (moved) {
    const auto height = static_cast<uint8_t>(bottom - top);
    const auto width = static_cast<uint8_t>(right - left);
    top = s.ScreenRowOverride;
    left = s.ScreenColOverride;
    bottom = static_cast<uint8_t>(top + height);
    right = static_cast<uint8_t>(left + width);
  }
  const uint32_t count = static_cast<uint32_t>(bottom - top + 1) * static_cast<uint32_t>(right - left + 1);

  // Must come before decoding overwrites the cells. A 24-row screen saves all 25 rows because the
  // blank line may be written as well.
  if (s.SaveUnder) {
    if (count == kFullScreen24) {
      PushWindow(1, 1, 80, 25);
    } else {
      PushWindow(left, top, right, bottom);
    }
  }

  uint8_t border = record[kBorderByte];
  s.MenuColor = record[kMenuColorByte];
  if (s.ColorMap != nullptr) {
    border = MapColor(border);
    s.MenuColor = MapColor(s.MenuColor);
  }
  const uint8_t mode = record[kModeByte];
  const bool hasMenu = record[kHasMenuByte] != 0;
  s.MenuArmed = hasMenu;

  Decoder decoder(record + kHeaderSize);
  uint32_t firstAddress = 0;
  uint32_t lastAddress = 0;
  if (count == kFullScreen24 || count == kFullScreen25) {
    // With 25 rows no line can be reserved, so the shift is forced to 1 and (1 - 1) * 160 starts
    // the screen at row 1.
    if (count == kFullScreen25) s.MenuRowShift = 1;
    const int startRow = s.ScreenRowOverride != 255 ? s.ScreenRowOverride : 1;
    // Row T - shift counted from 0: a 24-row screen fills rows 2-25, a 25-row one rows 1-25.
    uint32_t at = ScreenStart() + static_cast<uint32_t>((startRow - s.MenuRowShift) * 160);
    firstAddress = at;
    decoder.Decode(at, count);
    lastAddress = at;
    if (s.ScreenRowOverride == 255) {
      uint8_t blankAttr = 0x07;
      const uint8_t adapterClass = static_cast<uint8_t>(DetectAdapter() >> 8);
      if (adapterClass == kClassCga || adapterClass == kClassVga || adapterClass == kClassMcga) {
        pc::bios::SetBorderColor(border);
        blankAttr = static_cast<uint8_t>((border * 16) | (border > 7 ? 0x80 : 0));
      }
      if (count == kFullScreen24) {
        blankAttr = TranslateMonoFirst(blankAttr);
        std::array<uint8_t, 160> line{};
        FillCells(line.data(), 80, static_cast<uint16_t>(' ' | (blankAttr << 8)));
        const int blankRow = s.MenuRowShift == 0 ? 1 : 25;
        const uint32_t lineAddress = ScreenAddress(blankRow, 1);
        CopyCellsIn(line.data(), lineAddress, 80);
        // The blank line lies before the screen on row 1 or after it on row 25, so the span is
        // widened at either end.
        firstAddress = std::min(firstAddress, lineAddress);
        lastAddress = std::max(lastAddress, lineAddress + 160);
      }
    }
  } else {
    const int width = right - left + 1;
    const int firstRow = top - s.MenuRowShift;
    const int lastRow = bottom - s.MenuRowShift;
    for (int row = firstRow; row <= lastRow; ++row) {
      uint32_t at = ScreenAddress(row, left);
      if (row == firstRow) firstAddress = at;
      decoder.Decode(at, static_cast<uint32_t>(width));
      lastAddress = at;
    }
  }

  SetBlinkMode(mode);

  // The span is contiguous, so for a window it also takes in the cells beside it: 3 rows of 10
  // columns make 2 * 80 + 10 = 170 cells.
  if (lastAddress > firstAddress) {
    // Under a multitasker the update covers the cells this record painted, first to last.
    RefreshCells(firstAddress, (lastAddress - firstAddress) / 2);
  }

  if (hasMenu) {
    const uint8_t* trailer = decoder.position();
    uint8_t menuTop = trailer[0];
    uint8_t menuLeft = trailer[1];
    uint8_t menuBottom = trailer[2];
    uint8_t menuRight = trailer[3];
    if (moved && count != kFullScreen24) {
      menuTop = static_cast<uint8_t>(menuTop + rowShift);
      menuBottom = static_cast<uint8_t>(menuBottom + rowShift);
      menuLeft = static_cast<uint8_t>(menuLeft + colShift);
      menuRight = static_cast<uint8_t>(menuRight + colShift);
    }
    // The trailer holds top before left, while RecordMenu takes left first. The rows go out
    // without MenuRowShift subtracted.
    if (s.RecordMenu != nullptr) s.RecordMenu(menuLeft, menuTop, menuRight, menuBottom);
  }

  s.ScreenRowOverride = 255;
  s.ScreenColOverride = 255;
}

}  // namespace screen
