#include "errors/country.h"

#include <algorithm>
#include <array>
#include <string>

#include "errors/error_report.h"
#include "pc/machine.h"

namespace errors {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr std::string_view kPrefix = "COUNTRY=";

struct CountryCode {
  std::string_view code;
  uint8_t index;
};
// Index 1 has conventions in the form unit but no code here.
constexpr std::array<CountryCode, 6> kCodes = {{
    {"1", 0}, {"44", 2}, {"39", 3}, {"33", 4}, {"49", 5}, {"34", 6},
}};

}  // namespace

void ReadCountry() {
  ErrorsState& s = Unit();
  s.CountryIndex = 0;
  const std::string value = pc::M().GetEnv("COUNTRY").substr(0, kMaxText);
  if (value.empty()) return;
  // The variable is looked at as "COUNTRY=value", a 255-character string, with its blanks gone.
  std::string text = std::string(kPrefix) + value;
  if (text.size() > kMaxText) text.resize(kMaxText);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  const std::size_t p = text.find(kPrefix);
  // Only three characters count: "44,437" gives "44," and matches nothing.
  std::string t = p == std::string::npos ? std::string() : text.substr(p + kPrefix.size(), 3);
  while (!t.empty() && (t.front() == ' ' || t.front() == '0')) t.erase(0, 1);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  for (const CountryCode& c : kCodes) {
    if (t == c.code) s.CountryIndex = c.index;
  }
  s.DateStyle = s.CountryIndex;
}

void EnvironmentStartup() {
  // DateStyle stays 0 when COUNTRY is not set.
  Unit() = {};
  ReadCountry();
}

}  // namespace errors
