// Values as text and text as numbers, the display text of every field type, the picture
// language and the date and time layouts, all by the country conventions of the moment.
#include "sayget4/formatting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include "console/console_layer.h"
#include "pc/fixed_point.h"
#include "pc/machine.h"
#include "sayget4/field_types.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

namespace {

// Longest text RepeatChar builds, however large the count it is given.
constexpr std::size_t kMaxText = 255;
// RealToText writes at most this many places, so a field asking for more decimals still gets 11.
constexpr int kMaxDecimals = 11;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void RemoveAll(std::string& t, char c) { t.erase(std::remove(t.begin(), t.end(), c), t.end()); }

// Ends a number at its first blank, so "12 34" reads as 12. Leading blanks must be gone before the
// call, or nothing is left.
void CutAtFirstBlank(std::string& t) {
  const std::size_t blank = t.find(' ');
  if (blank != std::string::npos) t.erase(blank);
}

// The separator of decimals that the numbers of the moment are written with.
char DecimalSeparator() { return Unit().DecimalChar == ',' ? ',' : '.'; }

// The whole of t as a number, or nothing when t is not one.
template <class Number>
bool ReadWhole(const std::string& t, Number& value) {
  // from_chars ignores the locale but takes neither leading blanks nor a '+', so callers strip
  // both first. Leftover characters or an overflow give false.
  const char* const end = t.data() + t.size();
  const auto result = std::from_chars(t.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

// --- text primitives ---

std::string RepeatChar(char ch, int16_t n) {
  // A zero or negative count must stop here; cast to size_t, a negative one would become huge and
  // give 255 characters.
  if (n < 1) return std::string();
  return std::string(std::min<std::size_t>(static_cast<std::size_t>(n), kMaxText), ch);
}

std::string Blanks(int16_t n) { return RepeatChar(' ', n); }

std::string TrimLeading(std::string_view t) {
  const std::size_t first = t.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(t.substr(first));
}

std::string TrimTrailing(std::string_view t) {
  const std::size_t last = t.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(t.substr(0, last + 1));
}

// --- number to text ---

std::string LongToText(int32_t value, uint8_t width) {
  std::string text = std::to_string(value);
  // Pads on the left and never cuts: 1234 at width 3 stays "1234", and FieldText then turns it
  // into "***".
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string RealToText(double value, uint8_t width, uint8_t decimals) {
  const int places = std::min<int>(decimals, kMaxDecimals);
  std::string text = pc::FixedPoint(value, places);
  const char decimalChar = Unit().DecimalChar;
  // A DecimalChar of 0 keeps the '.' rather than putting a NUL into the text.
  if (places > 0 && decimalChar != '.' && decimalChar != 0) {
    std::replace(text.begin(), text.end(), '.', decimalChar);
  }
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// --- text to number ---

int16_t TextToInteger(std::string_view source) {
  if (source.empty()) return 0;
  std::string t = TrimLeading(source);
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  // A sign may stand apart from its digits: "+ 12" has blanks again once the '+' is gone.
  t = TrimLeading(t);
  // Thousands separators are whichever of ',' and '.' does not separate decimals.
  RemoveAll(t, Unit().DecimalChar == '.' ? ',' : '.');
  const std::size_t dollar = t.find('$');
  if (dollar != std::string::npos) t.erase(dollar, 1);
  CutAtFirstBlank(t);
  // Drops a fraction without rounding: with '.' as DecimalChar, "12.5" becomes "12". With ',' the
  // '.' has already gone as a thousands separator, so "1.234" reads 1234.
  const std::size_t end = t.find_first_not_of("0123456789-");
  if (end != std::string::npos) t.erase(end);
  if (t.empty()) return 0;
  // '-' only in front, and a magnitude below 2^31: anything else is not a number and reads 0
  // rather than being clamped.
  int64_t value = 0;
  if (t.find('-', 1) != std::string::npos || !ReadWhole(t, value)) return 0;
  if (value <= -2147483648LL || value >= 2147483648LL) return 0;
  // Out-of-range values stop at the nearest limit instead of wrapping: 40000 gives 32767.
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

double TextToReal(std::string_view source) {
  if (source.empty()) return 0.0;
  const char d = DecimalSeparator();
  std::string t(source);
  RemoveAll(t, '$');
  // A text of nothing but blanks and '+' makes the search return npos; the min turns that into
  // erasing everything, which later reads as 0.
  t.erase(0, std::min(t.find_first_not_of(" +"), t.size()));
  if (!t.empty() && t.front() == '-') {
    // Joins a minus sign to digits that stand apart from it, since the cut at the first blank
    // would otherwise leave only "-". "-  5" becomes "-5", and "-.5" becomes "-0.5".
    const std::size_t rest = t.find_first_not_of(" +-");
    if (rest == std::string::npos) return 0.0;
    t.erase(0, rest);
    if (t.front() == d) t.insert(0, 1, '0');
    t.insert(0, 1, '-');
  }
  if (d == '.') {
    RemoveAll(t, ',');
  } else {
    RemoveAll(t, '.');
    const std::size_t comma = t.find(',');
    // from_chars knows only '.', so the decimal comma is converted after the thousands dots are
    // gone: "1.234,5" becomes "1234.5".
    if (comma != std::string::npos) t[comma] = '.';
  }
  if (t.empty()) return 0.0;
  if (t.front() == '.') t.insert(0, 1, '0');
  CutAtFirstBlank(t);
  if (t.empty()) return 0.0;
  std::size_t keep = 0;
  // Stops at the first character that cannot belong to a plain number, so "1e5" reads as 1 and
  // words such as "inf" never reach from_chars.
  while (keep < t.size() && (IsDigit(t[keep]) || t[keep] == '.' || (keep == 0 && t[keep] == '-'))) {
    ++keep;
  }
  t.erase(keep);
  if (!t.empty() && t.back() == '.') t.pop_back();
  if (t.empty()) return 0.0;
  double value = 0.0;
  if (!ReadWhole(t, value)) return 0.0;  // two '.', a lone '-', beyond the range of a double
  return value;
}

int32_t TextToLongInt(std::string_view t) {
  // The clamp comes before the cast because converting a double outside int32_t's range is
  // undefined. The fraction is dropped towards zero: "-3.7" gives -3.
  const double r = std::clamp(TextToReal(t), -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(std::trunc(r));
}

// --- field display ---

std::string WithLiterals(std::string text, std::string_view picture) {
  // Positions beyond the shorter of the two stay as they are. With picture "99/99/99", "12 31 24"
  // becomes "12/31/24".
  const std::size_t n = std::min(text.size(), picture.size());
  for (std::size_t p = 0; p < n; ++p) {
    if (!IsTemplateChar(static_cast<uint8_t>(picture[p]))) text[p] = picture[p];
  }
  return text;
}

std::string FieldText(const GetField& field) {
  const FieldTypeTraits& type = TypeTraits(field.FieldType);
  std::string text = type.show(field);
  if (text.size() > field.Width) text = RepeatChar('*', field.Width);
  // The test reads the shown text, not the variable, so 0.004 with two decimals shows "0.00" and
  // is blanked too.
  if (type.numeric && field.PictureFunction == 'Z' && TextToReal(text) == 0.0) text = Blanks(field.Width);
  return text;
}

// --- clock ---

int32_t ClockSeconds() {
  const uint32_t ticks = pc::M().Ticks();  // from 0040:006C, brought up to the clock
  return static_cast<int32_t>(static_cast<double>(ticks) / pc::kTicksPerSecond);
}

uint32_t FirstTickOfSecond(int32_t second) {
  // Must divide and truncate exactly as ClockSeconds does, or the tick found would not be the one
  // where its result changes.
  const auto secondOf = [](uint32_t tick) {
    return static_cast<int32_t>(static_cast<double>(tick) / pc::kTicksPerSecond);
  };
  // Only an estimate: floating-point rounding can put it a tick off, and the two loops step it to
  // the exact boundary. At about 18.2 ticks a second, second 1 starts at tick 19. The second must
  // not be negative, as the tick is unsigned.
  auto tick = static_cast<uint32_t>(std::ceil(static_cast<double>(second) * pc::kTicksPerSecond));
  while (tick > 0 && secondOf(tick - 1) >= second) --tick;
  while (secondOf(tick) < second) ++tick;
  return tick;
}

// --- pictures ---

bool IsTemplateChar(uint8_t pictureChar) {
  const FormsState& u = Unit();
  // A character in neither set is a literal, which WithLiterals writes over the text.
  return u.PictureChars.test(pictureChar) || u.ExtraPictureChars.test(pictureChar);
}

bool PictureAccepts(uint8_t pictureChar, uint8_t ch) {
  const FormsState& u = Unit();
  // The READ's own template character takes exactly the custom set.
  if (u.ExtraPictureChars.test(pictureChar) && pictureChar == static_cast<uint8_t>(u.CustomPictureChar)) {
    // Checked before the switch, so a custom character that is also a built-in one, such as 'A',
    // follows the custom set alone.
    return u.CustomPictureSet.test(ch);
  }
  const bool digit = u.DigitChars.test(ch);
  switch (pictureChar) {
    case '9':
      return digit || ch == ' ';
    case '#':
      return digit || ch == ' ' || ch == '-' || ch == static_cast<uint8_t>(u.DecimalChar);
    case 'A':
    case 'a':
      return u.LetterChars.test(ch);
    case 'L':
      return u.LogicalChars.test(ch);
    case 'Y':
      return ch == 'Y' || ch == 'N' || ch == 'y' || ch == 'n';
    case '!':
    case 'X':
    case 'x':
      return true;
    default:
      return false;  // a literal takes nothing
  }
}

uint8_t PictureTransform(uint8_t pictureChar, uint8_t ch) {
  switch (pictureChar) {
    case 'A':
    case 'Y':
    case '!':
      // PictureAccepts lets 'y' through at a 'Y' position; here it becomes 'Y'. Lowercase 'a' and
      // 'x' positions keep the case as typed.
      return console::UpCaseChar(ch);
    default:
      return ch;
  }
}

bool TypeAccepts(uint8_t fieldType, uint8_t ch) {
  const FormsState& u = Unit();
  const bool digit = u.DigitChars.test(ch);
  switch (TypeTraits(fieldType).typing) {
    case Typing::LogicalChars:
      return u.LogicalChars.test(ch);
    case Typing::Digits:
      return digit || ch == ' ';
    case Typing::SignedDigits:
      return digit || ch == ' ' || ch == '-';
    case Typing::RealDigits:
      return digit || ch == ' ' || ch == '-' || ch == static_cast<uint8_t>(u.DecimalChar);
    case Typing::Any:
      break;
  }
  // Types without a rule of their own take any character here.
  return true;
}

// --- date and time layouts ---

DateLayout DateLayoutOf(uint8_t dateStyle, bool century) {
  const uint8_t yearDigits = century ? 4 : 2;
  switch (dateStyle) {
    case 0:  // month, day, year
      return {1, 4, 7, yearDigits};
    case 1:  // year, month, day
      // The year leads, so its two extra digits push month and day along: in "9999.99.99" they
      // start at 6 and 9, in "99.99.99" at 4 and 7.
      return century ? DateLayout{6, 9, 1, 4} : DateLayout{4, 7, 1, 2};
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:  // day, month, year
      // The year comes last, so the century changes its digit count but no starting position.
      return {4, 1, 7, yearDigits};
    default:
      return DateLayoutOf(0, century);  // as SetCountry reads an index above 6
  }
}

std::string DatePicture(uint8_t dateStyle, bool century) {
  // Each picture must keep its separators between the positions DateLayoutOf gives for the same
  // style, and its length must match DateWidth: 10 with the century, 8 without.
  switch (dateStyle) {
    case 1:
      return century ? "9999.99.99" : "99.99.99";
    case 3:
      return century ? "99-99-9999" : "99-99-99";
    case 4:
    case 5:
    case 6:
      return century ? "99.99.9999" : "99.99.99";
    default:  // 0 and 2, and an index above 6 as 0
      return century ? "99/99/9999" : "99/99/99";
  }
}

std::string TimePicture(uint8_t width) { return width == 5 ? "99:99" : "99:99:99"; }

}  // namespace sayget4
