#include "pc/fixed_point.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pc {

std::string FixedPoint(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;
  const double magnitude = std::fabs(value);
  const double scale = std::pow(10.0, decimals);
  double rounded = magnitude;
  // From 2^52 on a scaled double has no fraction left to round (and the scaling must not
  // overflow); below it, round at the last decimal, ties away from zero.
  if (magnitude * scale < 0x1p52) rounded = std::round(magnitude * scale) / scale;
  // The largest double has 309 digits before the point.
  std::array<char, 340> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded,
                                    std::chars_format::fixed, decimals);
  std::string text(buffer.data(), result.ptr);
  if (value < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, 1, '-');
  return text;
}

}  // namespace pc
