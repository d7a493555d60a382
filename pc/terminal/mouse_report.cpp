#include "pc/terminal/mouse_report.h"

#include <array>
#include <charconv>

namespace pc::terminal {
namespace {

constexpr int kMotion = 32;
constexpr int kWheel = 64;
constexpr int kModifiers = 4 | 8 | 16;  // Shift, Meta, Ctrl

// The terminal's button code and what it means: xterm counts left, middle, right.
MouseReport Decode(int code, bool release, int col, int row) {
  MouseReport report;
  report.col = col;
  report.row = row;
  code &= ~kModifiers;
  if ((code & kMotion) != 0) return report;  // a drag: the modes asked for send none
  if ((code & kWheel) != 0) {
    const int which = code & 3;
    if (which <= 1 && !release) {  // 2 and 3 are a horizontal wheel
      report.kind = MouseReport::Kind::Wheel;
      report.wheel = which == 0 ? -1 : 1;
    }
    return report;
  }
  if ((code & 128) != 0) return report;  // buttons 8 to 11
  constexpr std::array<int, 3> kPcButton = {0, 2, 1};
  const int which = code & 3;
  if (which == 3) {
    // The X10 form does not say which button went up.
    report.kind = MouseReport::Kind::Release;
    report.button = -1;
    return report;
  }
  report.kind = release ? MouseReport::Kind::Release : MouseReport::Kind::Press;
  report.button = kPcButton[static_cast<std::size_t>(which)];
  return report;
}

}  // namespace

std::optional<MouseReport> ParseSgrMouse(std::string_view params, char final) {
  if (final != 'M' && final != 'm') return std::nullopt;
  std::array<int, 3> values{};
  const char* p = params.data();
  const char* const end = p + params.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc() || values[i] < 0) return std::nullopt;
    p = next;
    if (i + 1 < values.size()) {
      if (p == end || *p != ';') return std::nullopt;
      ++p;
    }
  }
  if (p != end || values[1] < 1 || values[2] < 1) return std::nullopt;
  return Decode(values[0], final == 'm', values[1], values[2]);
}

MouseReport ParseX10Mouse(unsigned char button, unsigned char col, unsigned char row) {
  return Decode(button - 32, false, col - 32, row - 32);
}

}  // namespace pc::terminal
