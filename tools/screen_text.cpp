/*
 * Turns screen text into a ScreenText and a ScreenText into a byte record. Parsing takes two
 * passes: the first goes line by line, stores keys and legend letters and keeps the rows as views;
 * the second checks that nothing is missing and turns the rows into characters and attributes. The
 * second waits for the end of the text because keys and blocks may come in any order. The first
 * fault ends the parse with one message that names file and line. Encoding is separate: it writes
 * a fixed header, then packs the cells into run, literal and single-cell tokens.
 */
#include "tools/screen_text.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>

#include "pc/codepage437.h"
#include "screen/record_format.h"

namespace tools {
namespace {

using namespace screen::record;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Everything from the first '#' on is a comment (outside the chars and colors rows).
std::string_view StripComment(std::string_view s) {
  // Since this runs before legend lines are split, '#' cannot be a legend letter: "# 0x07" becomes
  // a blank line.
  const auto hash = s.find('#');
  return hash == std::string_view::npos ? s : s.substr(0, hash);
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Decimal or 0x-prefixed hexadecimal.
std::optional<long> ParseNumber(std::string_view word) {
  int base = 10;
  // A bare "0x" keeps base 10 and is refused below, as from_chars stops at the 'x'. A leading 0
  // does not mean octal: "010" is 10.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  if (word.empty()) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // The whole word must be used up, so "5a" fails. from_chars accepts a minus sign, hence the test
  // for negative values; a number too big for long comes back in ec.
  if (ec != std::errc() || end != word.data() + word.size() || value < 0) return std::nullopt;
  return value;
}

std::string CodePointName(char32_t cp) {
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "U+%04X", static_cast<unsigned>(cp));
  std::string name = buf.data();
  if (cp >= 0x20 && cp != 0x7F) name += " '" + pc::EncodeUtf8(cp) + "'";
  return name;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// text points into the content given to Parse, which must outlive the row. The line is kept
// because the row is decoded only in Build.
struct Row {
  std::string_view text;  // between the two '|'
  int line = 0;
};

struct Block {
  int line = 0;     // the line that opens it
  int endLine = 0;  // the line of its 'end'
  std::vector<Row> rows;
};

// Good for one text: keys, blocks and legend stay set after Parse, so a second call would find
// duplicates. It keeps a view and a reference to the constructor's arguments, which must outlive
// it.
class Parser {
 public:
  Parser(std::string_view fileName, std::string& error) : fileName_(fileName), error_(error) {}

  bool Parse(std::string_view content, ScreenText& out) {
    if (!ReadLines(content)) return false;
    return Build(out);
  }

 private:
  enum class State { Keys, Legend, Chars, Colors };

  bool Fail(int line, const std::string& message) {
    error_ = std::string(fileName_) + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  bool ReadLines(std::string_view content) {
    int line = 0;
    State state = State::Keys;
    Block* block = nullptr;
    while (!content.empty()) {
      const auto nl = content.find('\n');
      std::string_view text = content.substr(0, nl);
      // Without a final newline the rest of the content is the last line; a final newline does not
      // start another, empty line.
      content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      ++line;
      lastLine_ = line;

      // Rows are handled before comments are stripped, because '#' may be a glyph there. A blank
      // line inside these blocks is not skipped and fails in ReadRow.
      if (state == State::Chars || state == State::Colors) {
        if (IsEndLine(text)) {
          block->endLine = line;
          state = State::Keys;
          continue;
        }
        if (!ReadRow(text, line, *block)) return false;
        continue;
      }

      const auto words = Words(Trim(StripComment(text)));
      if (words.empty()) continue;

      if (state == State::Legend) {
        if (words.size() == 1 && words[0] == "end") {
          legendBlock_.endLine = line;
          state = State::Keys;
          continue;
        }
        if (!ReadLegendEntry(words, line)) return false;
        continue;
      }

      const std::string_view key = words[0];
      if (key == "legend" || key == "chars" || key == "colors") {
        if (words.size() != 1) return Fail(line, "'" + std::string(key) + "' stands alone on its line");
        Block& b = key == "legend" ? legendBlock_ : key == "chars" ? charsBlock_ : colorsBlock_;
        if (b.line != 0) {
          return Fail(line, "second '" + std::string(key) + "' block (first on line " +
                                std::to_string(b.line) + ")");
        }
        b.line = line;
        block = &b;
        state = key == "legend" ? State::Legend : key == "chars" ? State::Chars : State::Colors;
        continue;
      }
      if (!ReadKey(key, words, line)) return false;
    }
    // The text ended inside a block. The message names the line that opens it, since the last line
    // would not show which block lacks its 'end'.
    if (state != State::Keys) {
      const Block& open = state == State::Legend ? legendBlock_ : state == State::Chars ? charsBlock_ : colorsBlock_;
      return Fail(open.line, "block not closed with 'end'");
    }
    return true;
  }

  static bool IsEndLine(std::string_view text) {
    const auto words = Words(Trim(text));
    if (words.empty() || words[0] != "end") return false;
    // "end" may carry a comment, but a row never starts with "end".
    return words.size() == 1 || words[1].front() == '#';
  }

  bool ReadRow(std::string_view text, int line, Block& block) {
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() != '|') return Fail(line, "row must start with '|'");
    // The last bar closes the row, so bars between are glyphs: "| | |" holds the three glyphs " |
    // ". A comment after the row must therefore contain no '|'.
    const auto close = t.rfind('|');
    if (close == 0) return Fail(line, "row must end with '|'");
    const std::string_view after = Trim(t.substr(close + 1));
    if (!after.empty() && after.front() != '#') return Fail(line, "text after the closing '|'");
    block.rows.push_back(Row{t.substr(1, close - 1), line});
    return true;
  }

  bool ReadLegendEntry(const std::vector<std::string_view>& words, int line) {
    if (words.size() != 2 || words[0].size() != 1) {
      return Fail(line, "legend entry must be a letter and a byte, e.g. 'h 0x0A'");
    }
    const char letter = words[0][0];
    // Holds whether char is signed or not: bytes from 0x80 on are either negative and below 0x21
    // or above 0x7E.
    if (letter < 0x21 || letter > 0x7E || letter == '|') {
      return Fail(line, "legend letter must be printable ASCII other than '|' and '#'");
    }
    const auto value = ParseNumber(words[1]);
    if (!value || *value > 255) {
      return Fail(line, "legend value '" + std::string(words[1]) + "' is not a byte (0-255)");
    }
    const auto known = legendLine_.find(letter);
    if (known != legendLine_.end()) {
      return Fail(line, std::string("legend letter '") + letter + "' defined twice (first on line " +
                            std::to_string(known->second) + ")");
    }
    legend_[letter] = static_cast<uint8_t>(*value);
    legendLine_[letter] = line;
    return true;
  }

  bool ReadKey(std::string_view key, const std::vector<std::string_view>& words, int line) {
    static constexpr std::array<std::string_view, 7> kKeys = {"name",   "number", "rows", "cols",
                                                              "border", "menu",   "mode"};
    bool known = false;
    for (const auto k : kKeys) known = known || k == key;
    if (!known) return Fail(line, "unknown key '" + std::string(key) + "'");
    const std::string k(key);
    if (keyLine_.count(k) != 0) {
      return Fail(line, "key '" + k + "' given twice (first on line " + std::to_string(keyLine_[k]) + ")");
    }
    keyLine_[k] = line;
    const std::size_t values = words.size() - 1;

    if (k == "name") {
      if (values != 1 || !IsIdentifier(words[1])) return Fail(line, "name must be one identifier");
      name_ = std::string(words[1]);
      return true;
    }
    if (k == "rows" || k == "cols") {
      // One value stands for a single row or column.
      if (values != 1 && values != 2) return Fail(line, k + " takes a first and a last value");
      const int limit = k == "rows" ? 25 : 80;
      const auto first = ParseNumber(words[1]);
      // With one value words[values] is words[1] again, so "rows 25" gives 25 to 25.
      const auto last = ParseNumber(words[values]);
      if (!first || !last || *first < 1 || *first > limit || *last < 1 || *last > limit) {
        return Fail(line, k + " must lie in 1-" + std::to_string(limit));
      }
      if (*first > *last) return Fail(line, k + " first value is greater than the last");
      auto& range = k == "rows" ? rows_ : cols_;
      range = {static_cast<uint8_t>(*first), static_cast<uint8_t>(*last)};
      return true;
    }
    if (values != 1) return Fail(line, k + " takes one value");
    const auto value = ParseNumber(words[1]);
    if (k == "number") {
      if (!value || *value < 1 || *value > 255) return Fail(line, "number must be 1-255");
      number_ = static_cast<int>(*value);
      return true;
    }
    if (!value || *value > 255) return Fail(line, k + " value '" + std::string(words[1]) + "' is not a byte (0-255)");
    const auto byte = static_cast<uint8_t>(*value);
    if (k == "border") border_ = byte;
    if (k == "menu") menu_ = byte;
    if (k == "mode") mode_ = byte;
    return true;
  }

  bool Build(ScreenText& out) {
    for (const char* k : {"name", "number", "rows", "cols", "border", "menu", "mode"}) {
      // A missing key shows only at the end, so the last line read is reported; it is 1 for empty
      // content.
      if (keyLine_.count(k) == 0) return Fail(lastLine_, std::string("missing key '") + k + "'");
    }
    for (const auto& [blockName, block] : {std::pair<const char*, const Block*>{"legend", &legendBlock_},
                                           {"chars", &charsBlock_},
                                           {"colors", &colorsBlock_}}) {
      if (block->line == 0) return Fail(lastLine_, std::string("missing '") + blockName + "' block");
    }

    // Both ends count, so rows 3 to 4 make height 2. ReadKey refused first > last, so neither size
    // can fall below 1.
    const std::size_t height = static_cast<std::size_t>(rows_.second - rows_.first + 1);
    const std::size_t width = static_cast<std::size_t>(cols_.second - cols_.first + 1);
    // The painter places a 24-row full screen on rows 2-25 whatever it stores.
    if (height * width == kFullScreen24 && rows_.first != 2) {
      return Fail(keyLine_["rows"], "a 24-row full screen is stored as rows 2 25");
    }

    // From here on a fault in the rows leaves out partly filled; callers may use it only after
    // true is returned.
    out = ScreenText{};
    out.name = name_;
    out.number = number_;
    out.top = rows_.first;
    out.bottom = rows_.second;
    out.left = cols_.first;
    out.right = cols_.second;
    out.border = border_;
    out.menuColor = menu_;
    out.mode = mode_;
    out.chars.reserve(height * width);
    out.attrs.reserve(height * width);

    std::u32string glyphs;
    for (const Row& row : charsBlock_.rows) {
      if (!DecodeRow(row, width, glyphs)) return false;
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto ch = pc::UnicodeToCp437(glyphs[i]);
        if (!ch) {
          return Fail(row.line, "glyph " + std::to_string(i + 1) + ": " + CodePointName(glyphs[i]) +
                                    " has no code page 437 character");
        }
        // Cells are appended row by row, so cell (r, c) lands at r * width + c, the order
        // EncodeScreenRecord expects.
        out.chars.push_back(*ch);
      }
    }
    if (charsBlock_.rows.size() != height) return WrongRowCount("chars", charsBlock_, height);

    for (const Row& row : colorsBlock_.rows) {
      if (!DecodeRow(row, width, glyphs)) return false;
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const char32_t letter = glyphs[i];
        // The range test comes before the cast to char, which could otherwise cut a glyph down to
        // a legend letter: U+0141 would become 0x41, 'A'.
        const auto found = letter < 0x80 ? legend_.find(static_cast<char>(letter)) : legend_.end();
        if (found == legend_.end()) {
          return Fail(row.line, "glyph " + std::to_string(i + 1) + ": colour letter " + CodePointName(letter) +
                                    " is not in the legend");
        }
        out.attrs.push_back(found->second);
      }
    }
    if (colorsBlock_.rows.size() != height) return WrongRowCount("colors", colorsBlock_, height);
    return true;
  }

  bool DecodeRow(const Row& row, std::size_t width, std::u32string& glyphs) {
    if (!pc::DecodeUtf8(row.text, glyphs)) return Fail(row.line, "malformed UTF-8");
    // The width is counted in glyphs, not bytes: "a░•" has 7 bytes and 3 glyphs.
    if (glyphs.size() != width) {
      return Fail(row.line, "row has " + std::to_string(glyphs.size()) + " glyphs, expected " +
                                std::to_string(width));
    }
    return true;
  }

  bool WrongRowCount(const char* blockName, const Block& block, std::size_t height) {
    return Fail(block.endLine, std::string(blockName) + " has " + std::to_string(block.rows.size()) +
                                   " rows, expected " + std::to_string(height));
  }

  std::string_view fileName_;
  std::string& error_;
  int lastLine_ = 1;
  std::map<std::string, int> keyLine_;
  std::string name_;
  int number_ = 0;
  std::pair<uint8_t, uint8_t> rows_{}, cols_{};
  uint8_t border_ = 0, menu_ = 0, mode_ = 0;
  std::map<char, uint8_t> legend_;
  std::map<char, int> legendLine_;
  Block legendBlock_, charsBlock_, colorsBlock_;
};

// Encodes cells [begin, end) as tokens.
void EncodeCells(const ScreenText& s, std::size_t begin, std::size_t end, std::vector<uint8_t>& out) {
  // Pending literal cells are neighbours: a run or a single writes them out before itself, so
  // start and count describe them fully.
  std::size_t literalStart = 0;
  std::size_t literalCount = 0;
  const auto flushLiteral = [&] {
    if (literalCount == 0) return;
    out.push_back(static_cast<uint8_t>(literalCount));
    out.push_back(kCellLiteral);
    for (std::size_t k = literalStart; k < literalStart + literalCount; ++k) {
      out.push_back(s.chars[k]);
      out.push_back(s.attrs[k]);
    }
    literalCount = 0;
  };
  const auto same = [&](std::size_t a, std::size_t b) {
    return s.chars[a] == s.chars[b] && s.attrs[a] == s.attrs[b];
  };

  std::size_t i = begin;
  while (i < end) {
    std::size_t run = 1;
    while (i + run < end && run < kMaxTokenCount && same(i, i + run)) ++run;
    // Two singles take 4 bytes, the same as a run; three take 6, so a run pays from three on.
    if (run >= 3) {
      flushLiteral();
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(kCellRun);
      out.push_back(s.chars[i]);
      out.push_back(s.attrs[i]);
      i += run;
      continue;
    }
    const uint8_t attr = s.attrs[i];
    if (attr == kCellLiteral || attr == kCellRun) {
      // Such a cell would read as a token marker on its own.
      if (literalCount == 0) literalStart = i;
      ++literalCount;
      // Written out at the limit so that the count still fits its byte; the next such cell starts
      // a new literal.
      if (literalCount == kMaxTokenCount) flushLiteral();
    } else {
      flushLiteral();
      out.push_back(s.chars[i]);
      out.push_back(attr);
    }
    ++i;
  }
  // Cells still pending at the end belong to this range, so a literal does not reach into the next
  // row of a window.
  flushLiteral();
}

}  // namespace

bool ParseScreenText(std::string_view content, std::string_view fileName, ScreenText& out,
                     std::string& error) {
  Parser parser(fileName, error);
  return parser.Parse(content, out);
}

// Expects top <= bottom, left <= right and width x height entries in both chars and attrs; none of
// this is checked here. Header bytes not set below stay 0.
std::vector<uint8_t> EncodeScreenRecord(const ScreenText& s) {
  std::vector<uint8_t> out(kHeaderSize, 0);
  out[kSignatureByte] = kSignature;
  out[kFormatByte] = kFormat;
  out[kTopByte] = s.top;
  out[kLeftByte] = s.left;
  out[kBottomByte] = s.bottom;
  out[kRightByte] = s.right;
  out[kBorderByte] = s.border;
  out[kMenuColorByte] = s.menuColor;
  out[kModeByte] = s.mode;
  out[kHasMenuByte] = 0;  // the text form has no menu trailer
  const std::size_t width = static_cast<std::size_t>(s.right - s.left + 1);
  const std::size_t height = static_cast<std::size_t>(s.bottom - s.top + 1);
  const std::size_t count = width * height;
  // With at most 25 rows and 80 columns, 1920 cells can only be 24 x 80 and 2000 only 25 x 80, so
  // the count alone tells a full screen. Its tokens may cross rows.
  if (count == kFullScreen24 || count == kFullScreen25) {
    EncodeCells(s, 0, count, out);
  } else {
    // Each window row is a range of its own, so a token ends with its row at the latest.
    for (std::size_t r = 0; r < height; ++r) EncodeCells(s, r * width, (r + 1) * width, out);
  }
  return out;
}

}  // namespace tools
