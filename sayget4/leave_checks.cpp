// The checks made when a field is left (filled, date, time, range) and the range message on the
// message row. The tests only report; the key loop decides what a failure means.
#include "sayget4/leave_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "console/console_layer.h"
#include "pc/console.h"
#include "sayget4/edit_ops.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

namespace {

constexpr char kBlank = ' ';
constexpr uint16_t kRowCells = 80;
constexpr uint16_t kMessageCol = 19;

// n characters from the 1-based position pos; positions past the text read as blanks.
std::string Part(const std::string& text, uint8_t pos, uint8_t n) {
  std::string part;
  for (uint8_t i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(pos) - 1 + i;
    part += at < text.size() ? text[at] : kBlank;
  }
  return part;
}

bool AllBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == kBlank; });
}

// Whether any of the first width positions is a blank (or missing).
bool HasBlank(const std::string& text, uint8_t width) {
  return text.size() < width || text.substr(0, width).find(kBlank) != std::string::npos;
}

// Two-digit years count unchanged, so 00 is a leap year.
bool IsLeap(long year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

struct DateParts {
  std::string month, day, year;
};

DateParts ReadDate(const std::string& text, bool century) {
  const DateLayout layout = DateLayoutOf(errors::Unit().DateStyle, century);
  return {Part(text, layout.monthPos, 2), Part(text, layout.dayPos, 2),
          Part(text, layout.yearPos, layout.yearDigits)};
}

// A time's pairs HHMMSS (or HHMM for five characters).
std::string TimeDigits(const std::string& text, uint8_t width) {
  std::string digits = Part(text, 1, 2) + Part(text, 4, 2);
  if (width >= 8) digits += Part(text, 7, 2);
  return digits;
}

}  // namespace

bool DateTest(const std::string& text) {
  const DateParts d = ReadDate(text, text.size() >= 10);
  if (AllBlank(d.month) && AllBlank(d.day) && AllBlank(d.year)) return true;  // an empty date

  // A blank ranks below every digit, so a month typed as "1 " passes.
  const auto isThirtyDayMonth = [&] {
    return d.month == "04" || d.month == "06" || d.month == "09" || d.month == "11";
  };
  const long year = static_cast<long>(TextToReal(d.year));
  const bool invalid = AllBlank(d.year) || d.month == "  " || d.day == "  " ||
                       d.month < "01" || d.month > "12" || d.day < "01" || d.day > "31" ||
                       (d.month == "02" && d.day > "29") || (d.day > "30" && isThirtyDayMonth()) ||
                       (!IsLeap(year) && d.month == "02" && d.day > "28");
  if (invalid) console::SoundBell();
  return !invalid;
}

bool TimeTest(std::string& text, uint8_t decimals) {
  std::replace(text.begin(), text.end(), kBlank, '0');
  if (Part(text, 4, 2) > "59") return false;
  if (text.size() >= 8) return Part(text, 7, 2) <= "59";  // the hours are not tested
  // Five characters: the first pair is tested only without decimals.
  return decimals != 0 || Part(text, 1, 2) <= "59";
}

bool TimeTest(EditorState& editor) {
  const std::string before = editor.EditText;
  const bool valid = TimeTest(editor.EditText, editor.Decimals());
  if (editor.EditText != before) {
    PaintEditText(editor);
    console::RefreshScreen();
  }
  return valid;
}

bool FilledTest(EditorState& editor) {
  const std::string& text = editor.EditText;
  switch (editor.Type().filled) {
    case Filled::FirstChar:
      return !text.empty() && text.front() != kBlank;
    case Filled::Date:
      return DateTest(text) && !HasBlank(text, editor.Width());
    case Filled::Time:
      return TimeTest(editor) && !HasBlank(editor.EditText, editor.Width());
    case Filled::Always:
      return true;
    case Filled::NonBlankCount:
      break;
  }
  // Numbers and texts: literals alone do not count.
  int n = 0;
  for (uint8_t p = 1; p <= editor.Width() && p <= text.size(); ++p) {
    if (text[p - 1u] != kBlank) ++n;
  }
  if (n > 0 && !editor.Picture().empty()) {
    for (uint8_t p = 1; p <= editor.Width() && p <= text.size(); ++p) {
      if (text[p - 1u] != kBlank && IsLiteralAt(editor, editor.ValueCol() + p - 1)) --n;
    }
  }
  return n > 0;
}

bool LeavingTest(EditorState& editor) {
  switch (editor.Type().leaveTest) {
    case LeaveTest::Date:
      return DateTest(editor.EditText);
    case LeaveTest::Time:
      return TimeTest(editor.EditText, editor.Decimals());
    case LeaveTest::None:
      break;
  }
  return true;
}

double DateToNumber(const std::string& text, uint8_t width) {
  const DateParts d = ReadDate(text, width == 10);
  return TextToReal(d.year + d.month + d.day);
}

bool RangeTest(const EditorState& editor) {
  const GetField& field = *editor.field;
  const std::string& text = editor.EditText;
  double low = 0;
  double high = 0;
  double value = 0;
  switch (editor.Type().rangeBy) {
    case RangeBy::DateNumber:
      low = DateToNumber(field.RangeLow, editor.Width());
      high = DateToNumber(field.RangeHigh, editor.Width());
      value = DateToNumber(text, editor.Width());
      break;
    case RangeBy::TimeDigits:
      low = TextToReal(TimeDigits(field.RangeLow, editor.Width()));
      high = TextToReal(TimeDigits(field.RangeHigh, editor.Width()));
      value = TextToReal(TimeDigits(text, editor.Width()));
      break;
    case RangeBy::Value:
      low = TextToReal(field.RangeLow);
      high = TextToReal(field.RangeHigh);
      value = TextToReal(text);
      break;
    case RangeBy::FirstCharIn:
      // RangeLow lists the allowed first characters; a field of no width has none to test.
      return text.empty() || field.RangeLow.find(text.front()) != std::string::npos;
  }
  return low <= value && value <= high;
}

void RangeMessage(const GetField& field) {
  if (!Unit().SGRangeMessage) return;
  // Screen rows, not window rows.
  const int row = std::clamp(console::Unit().MessageRow + (console::Unit().RowColMode ? 1 : 0), 1, 25);
  const auto r = static_cast<uint16_t>(row);

  // Through the layer's buffer start, so a multitasker's shadow buffer is read and restored.
  std::array<uint8_t, kRowCells * 2> saved{};
  console::CopyFromScreen(console::CellAddress(r, 1), saved.data(), kRowCells);
  console::WriteString(std::string(kRowCells, kBlank), r, 1, console::Unit().NormalColor);

  std::string text = "Range = " + field.RangeLow;
  if (TypeTraits(field.FieldType).rangeMessageHigh) text += " to " + field.RangeHigh;
  text += "   Press any key...";
  console::WriteString(text, r, kMessageCol, console::Unit().NormalColor);
  console::RefreshScreen();
  pc::GotoXY(kMessageCol + static_cast<int>(text.size()), row);

  console::WaitForKey("");  // one key, then the type-ahead is thrown away

  console::CopyToScreen(saved.data(), console::CellAddress(r, 1), kRowCells);
  console::RefreshScreen();
}

}  // namespace sayget4
