/*
 * Records presented screens as terminal output in an asciicast. Start prepares the cell map and
 * the frame writer and puts the header line into the text; until it succeeds, Frame and Marker do
 * nothing. Frame drops a screen that looks the same as the last, and otherwise appends the bytes
 * that update the terminal as a timed event. Marker reuses the time of that latest event.
 */
#include "export/tour_cast.h"

#include <cstring>

#include "pc/terminal/asciicast.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/terminal_caps.h"

namespace exporter {
namespace {

using pc::terminal::ColorDepth;

constexpr int kRowsShown = 25;
constexpr int kColsShown = 80;
// xterm's cursor on and off (civis and cnorm, less its blink reset).
constexpr std::string_view kCursorOff = "\x1b[?25l";
constexpr std::string_view kCursorOn = "\x1b[?25h";

}  // namespace

bool TourCast::Start(std::string& error) {
  pc::terminal::TerminalCaps caps;
  if (!pc::terminal::TerminalCaps::ForType(kCastTerm, caps)) {
    error = std::string("terminfo has no entry for ") + kCastTerm + ", which the recording is made for";
    return false;
  }
  map_.emplace(true, caps);
  map_->SetDisplay(true, false, ColorDepth::Sixteen);
  writer_.emplace(caps);
  writer_->Reset(kRowsShown, kColsShown);
  pc::terminal::CastHeader header;
  header.width = kColsShown;
  header.height = kRowsShown;
  header.term = kCastTerm;
  text_ = pc::terminal::CastHeaderLine(header);
  started_ = true;
  return true;
}

double TourCast::Seconds(uint64_t ms) {
  if (!startMs_) startMs_ = ms;
  return static_cast<double>(ms - *startMs_) / 1000.0;
}

void TourCast::Frame(const pc::Display& display, uint64_t ms) {
  if (!started_) return;
  // 160 bytes a row, a character and an attribute for each of 80 cells: 4000 in all.
  const auto size = static_cast<std::size_t>(kRowsShown) * 160;
  // A cursor outside the 25 x 80 cells counts as hidden. Its position counts from 0.
  const bool cursorVisible =
      pc::terminal::CursorLookOf(display.cursorShape, display.cursorHidden, display.monochrome) !=
          pc::terminal::CursorLook::Hidden &&
      display.cursorRow < kRowsShown && display.cursorCol < kColsShown;
  // The position of a hidden cursor is left out, so moving it unseen makes no event.
  const bool same = shown_ && display.blink == blink_ && std::memcmp(display.cells, cells_.data(), size) == 0 &&
                    cursorVisible == cursorVisible_ &&
                    (!cursorVisible || (display.cursorRow == cursorRow_ && display.cursorCol == cursorCol_));
  if (same) return;
  // Must come before the cells are mapped below, as the blink setting is part of how the map is
  // set up.
  if (display.blink != blink_ || !shown_) map_->SetDisplay(display.blink, false, ColorDepth::Sixteen);
  blink_ = display.blink;
  cells_.assign(display.cells, display.cells + size);
  target_.resize(static_cast<std::size_t>(kRowsShown * kColsShown));
  for (int i = 0; i < kRowsShown * kColsShown; ++i) {
    target_[static_cast<std::size_t>(i)] =
        map_->Cell(cells_[static_cast<std::size_t>(i) * 2], cells_[static_cast<std::size_t>(i) * 2 + 1]);
  }
  std::string frame;
  // As the terminal host does: the cursor off before the update, on after it at its place.
  if (!cursorVisible && cursorVisible_) frame += kCursorOff;
  writer_->Compose(target_, frame);
  // Placed after Compose, so that the cursor ends at its own position whatever the update wrote.
  if (cursorVisible) {
    writer_->MoveCursor(display.cursorRow, display.cursorCol, frame);
    if (!cursorVisible_) frame += kCursorOn;
  }
  cursorVisible_ = cursorVisible;
  cursorRow_ = display.cursorRow;
  cursorCol_ = display.cursorCol;
  shown_ = true;
  // With no bytes to send there is no event, and the time for markers stays at the last real one.
  if (frame.empty()) return;
  lastFrame_ = Seconds(ms);
  text_ += pc::terminal::CastEventLine(lastFrame_, 'o', frame);
}

void TourCast::Marker(std::string_view label) {
  if (!started_) return;
  markers_.push_back(lastFrame_);
  text_ += pc::terminal::CastEventLine(lastFrame_, 'm', label);
}

}  // namespace exporter
