/*
 * Turns a command line into one run of the calculator and prints the answer as aligned text or
 * JSON. WhatIfCommand drives it: ParseWhatIf fills a request or gives a one-line reason,
 * AnswerWhatIf passes the request to Calculate and copies the figures out, and WhatIfText or
 * WhatIfJson formats them. Nothing is written to out until the whole answer has been built, so a
 * bad command line leaves out untouched. No state is kept between calls.
 */
#include "app/what_if_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/calculator.h"
#include "pc/shown_text.h"

namespace app {
namespace {

constexpr int kUsageError = 2;
constexpr int kOutputError = 74;  // EX_IOERR
// As a string_view, it makes == against an argv pointer compare characters, not addresses.
constexpr std::string_view kOption = "--what-if";
// What a three-character integer field takes.
constexpr long kLowest = -99;
// Both limits fit int16_t, which the narrowing cast at the end of ParseValue relies on.
constexpr long kHighest = 999;


bool ParseValue(std::string_view word, int16_t& value, std::string& error) {
  // One sign at most: a plus before a digit is taken, as the field takes it; "+-5" is no number.
  std::string_view digits = word;
  // from_chars takes a minus but no plus, so "+5" loses its sign here, while "+-5" keeps it and is
  // refused below.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9') digits.remove_prefix(1);
  long parsed = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // The whole word must be consumed: "12x" stops at the x and is refused. A number too long for a
  // long still counts as a whole number, so it falls through to the range message.
  if (digits.empty() || end != digits.data() + digits.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    error = "--what-if: '" + pc::ShownText(word) + "' is not a whole number";
    return false;
  }
  if (ec == std::errc::result_out_of_range || parsed < kLowest || parsed > kHighest) {
    error = "--what-if: " + pc::ShownText(word) + " is outside -99..999, what the calculator's fields take";
    return false;
  }
  value = static_cast<int16_t>(parsed);
  return true;
}

// Rounds to a whole amount without separators: 1234.6 gives "1235".
std::string Money(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", amount);
  return text;
}

std::string JoinNumbers(const int64_t* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  return text;
}

}  // namespace

bool WantsWhatIf(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kOption) return true;
  }
  return false;
}

bool ParseWhatIf(const std::vector<std::string_view>& args, WhatIfRequest& request, std::string& error) {
  request = WhatIfRequest();
  std::vector<std::string_view> numbers;
  bool seen = false;
  for (std::string_view arg : args) {
    // Only the first --what-if is taken; a repeat falls through to the dash test and is refused
    // like an unknown option.
    if (arg == kOption && !seen) {
      seen = true;
    } else if (arg == "--json") {
      request.json = true;
    } else if (arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
      // A negative number is a value; anything else with a dash is an option it does not take.
      error = "--what-if does not go with '" + pc::ShownText(arg) + "'";
      return false;
    } else {
      // Words such as "abc", "-" or "-5x" land here too; they count towards the six, and
      // ParseValue refuses them afterwards.
      numbers.push_back(arg);
    }
  }
  if (numbers.size() != 6) {
    error = "--what-if takes six numbers, FIRST A2 A3 A4 A5 A6; got " + std::to_string(numbers.size());
    return false;
  }
  if (!ParseValue(numbers[0], request.first, error)) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!ParseValue(numbers[i + 1], request.averages[i], error)) return false;
  }
  return true;
}

WhatIfAnswer AnswerWhatIf(const WhatIfRequest& request) {
  std::array<int16_t, 7> averages{};
  // Calculate indexes averages by level number, so entry 0 of the request goes to slot 2 and slots
  // 0 and 1 stay zero.
  for (std::size_t i = 0; i < 5; ++i) averages[i + 2] = request.averages[i];
  const CalculatorFigures figures = Calculate(request.first, averages);
  WhatIfAnswer answer;
  answer.inRange = figures.inRange;
  answer.first = request.first;
  // Taken from the figures, not the request, so the answer carries the averages that the
  // calculation ended up with.
  for (std::size_t i = 0; i < 5; ++i) answer.averages[i] = figures.levelAverage[i + 2];
  for (std::size_t i = 0; i < 6; ++i) answer.levels[i] = figures.levelTotal[i + 1];
  answer.downline = figures.downline;
  answer.paidLevels = figures.paidLevels;
  answer.upfront = figures.upfront;
  answer.monthly = figures.monthly;
  answer.annual = figures.annual;
  return answer;
}

std::string WhatIfText(const WhatIfAnswer& answer) {
  std::vector<std::pair<std::string, std::string>> lines;
  // With no first-level subscribers the screen says no commissions are paid and, in place of
  // the narrative, tells nothing of the levels: neither does this.
  const bool anyPaid = answer.first >= 1;
  if (anyPaid) {
    for (int n = 1; n <= 6; ++n) {
      lines.emplace_back("Level " + std::to_string(n), std::to_string(answer.levels[n - 1]));
    }
    lines.emplace_back("Downline", std::to_string(answer.downline));
    lines.emplace_back("Paid levels", std::to_string(answer.paidLevels));
  }
  if (answer.inRange) {
    lines.emplace_back("Upfront", Money(answer.upfront));
    lines.emplace_back("Monthly", Money(answer.monthly));
    lines.emplace_back("Annual", Money(answer.annual));
  } else {
    lines.emplace_back("Commissions", "out of range");
  }
  // Both widths are the maxima over all lines, so the unsigned subtractions in the padding below
  // cannot wrap.
  std::size_t labelWidth = 0, valueWidth = 0;
  for (const auto& [label, value] : lines) {
    labelWidth = std::max(labelWidth, label.size());
    valueWidth = std::max(valueWidth, value.size());
  }
  std::string text = anyPaid ? "" : "No commissions paid.\n";
  for (const auto& [label, value] : lines) {
    // Values are right-aligned. With labels up to 11 wide and values up to 3, "Level 1" with "6"
    // gets 11 - 7 + 1 + 3 - 1 = 7 spaces.
    text += label + ":" + std::string(labelWidth - label.size() + 1 + valueWidth - value.size(), ' ') + value + "\n";
  }
  return text;
}

std::string WhatIfJson(const WhatIfAnswer& answer) {
  int64_t averages[5];
  // Widened because JoinNumbers reads int64_t values.
  for (std::size_t i = 0; i < 5; ++i) averages[i] = answer.averages[i];
  std::string text = "{\n";
  text += "  \"first_level\": " + std::to_string(answer.first) + ",\n";
  text += "  \"averages\": [" + JoinNumbers(averages, 5) + "],\n";
  // Unlike the text form, the levels, downline and paid levels are written even when the first
  // level is below 1, so the set of keys is the same for every answer.
  text += "  \"levels\": [" + JoinNumbers(answer.levels, 6) + "],\n";
  text += "  \"downline\": " + std::to_string(answer.downline) + ",\n";
  text += "  \"paid_levels\": " + std::to_string(answer.paidLevels) + ",\n";
  text += std::string("  \"out_of_range\": ") + (answer.inRange ? "false" : "true") + ",\n";
  // Out of range the screen shows no amounts, and neither does this.
  const auto amount = [&](double value) { return answer.inRange ? Money(value) : std::string("null"); };
  text += "  \"upfront\": " + amount(answer.upfront) + ",\n";
  text += "  \"monthly\": " + amount(answer.monthly) + ",\n";
  text += "  \"annual\": " + amount(answer.annual) + "\n";
  text += "}\n";
  return text;
}

int WhatIfCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const char* const name = "lantern";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  WhatIfRequest request;
  std::string error;
  if (!ParseWhatIf(args, request, error)) {
    std::fprintf(err, "%s: %s (try '%s --help')\n", name, error.c_str(), name);
    return kUsageError;
  }
  const WhatIfAnswer answer = AnswerWhatIf(request);
  const std::string text = request.json ? WhatIfJson(answer) : WhatIfText(answer);
  // Cleared so that a value left by an earlier call is not reported as the cause of a failed
  // write.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // A buffered write may fail only when flushed, so the flush comes first and runs even after a
  // short fwrite.
  if (std::fflush(out) == 0 && written && std::ferror(out) == 0) return 0;
  // Saved before fprintf, which may change errno itself.
  const int why = errno;
  std::fprintf(err, "%s: cannot write the results: %s\n", name, why != 0 ? std::strerror(why) : "write error");
  return kOutputError;
}

}  // namespace app
