/*
 * Builds events for the page on show and the place of the focus, and passes them to the machine
 * while a listener is there. Texts come in as code page 437 and are trimmed and converted to UTF-8
 * as the event is built. A page is announced with its rectangle alone; ReadPageText fills in the
 * words from the screen's cells, and EventJson makes one line of the result. Names given to
 * NameFields stay on the machine, so they must be set before AnnounceFieldFocus looks them up.
 */
#include "pc/side_channel.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "pc/codepage437.h"
#include "pc/machine.h"

namespace pc {
namespace {

// Blanks between words stay, since only the ends are trimmed. A text of blanks alone gives an
// empty string, which Keep relies on to drop empty rows.
std::string Utf8(std::string_view cp437) {
  std::size_t first = cp437.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = cp437.find_last_not_of(' ');
  std::string text;
  for (char c : cp437.substr(first, last - first + 1)) text += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return text;
}

void Keep(std::vector<std::string>& text, std::string_view cp437) {
  std::string line = Utf8(cp437);
  if (!line.empty()) text.push_back(std::move(line));
}

// Two columns side by side (as on the help pages) are read one after the other, as a reader
// reads them. They are the last rows from the first that shares a gutter (two blank cells
// or more) with every row after it, words on both sides of it in three rows at least; the
// widest such gutter parts them (on the form: the labels and their fields from the box
// beside them). The headline above them is never one of them. Returns that first row and the
// gutter's first column (both from 0), or no columns: the rows' count.
std::pair<std::size_t, std::size_t> Columns(const std::vector<std::string>& rows) {
  std::size_t headline = 0;
  while (headline < rows.size() && rows[headline].find_first_not_of(' ') == std::string::npos) ++headline;
  // The first row's width is used to index every row, so all rows must be equally long;
  // ReadPageText cuts them all between the same two columns.
  const std::size_t width = rows.empty() ? 0 : rows[0].size();
  // Goes from the top down, so the first start that yields a gutter gives the tallest block. At
  // least three rows must remain, as fewer could not have words on both sides in three.
  for (std::size_t from = headline + 1; from + 3 <= rows.size(); ++from) {
    std::size_t best = 0, bestWidth = 0;
    for (std::size_t col = 1; col < width;) {
      std::size_t end = col;
      // Stretches the gutter to the right for as long as the column is blank in every row of the
      // block.
      while (end < width && std::all_of(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end(),
                                        [&](const std::string& row) { return row[end] == ' '; })) {
        ++end;
      }
      if (end == col) {
        ++col;
        continue;
      }
      // A blank row gives npos, which is not below col, so it does not count here, yet it does not
      // interrupt the gutter either.
      const auto both = std::count_if(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end(), [&](const std::string& row) {
        return row.find_first_not_of(' ') < col && row.find_first_not_of(' ', end) != std::string::npos;
      });
      // A run that reaches the right edge is a margin, not a gutter. The comparison is strict, so
      // the leftmost of equally wide gutters wins: with gaps at columns 20 to 21 and 40 to 43,
      // widths 2 and 4, the result is 40.
      if (end - col >= 2 && end < width && both >= 3 && end - col > bestWidth) {
        best = col;
        bestWidth = end - col;
      }
      col = end;
    }
    if (bestWidth > 0) return {from, best};
  }
  return {rows.size(), 0};
}

void Announce(ProgramEvent event) {
  if (SideChannelOpen()) M().Announce(std::move(event));
}

}  // namespace

bool SideChannelOpen() { return HaveMachine() && M().listener != nullptr; }

// With the default area top stays 0, which makes ReadPageText leave the event alone and EventJson
// omit its text and hint.
void AnnouncePage(std::string_view kind, std::string_view name, PageArea area) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Page;
  e.kind = kind;
  e.name = Utf8(name);
  e.top = area.top;
  e.left = area.left;
  e.bottom = area.bottom;
  e.right = area.right;
  Announce(std::move(e));
}

void NameFields(std::span<const std::string_view> names) {
  if (HaveMachine()) M().fieldNames = names;
}

void ReadPageText(ProgramEvent& page, const uint8_t* screen, int rows) {
  if (page.top < 1) return;
  const auto rowText = [&](int row, int left, int right) {
    std::string cp437;
    // The character is the first byte of each cell: row 2, column 3 is at (80 + 2) * 2 = 164.
    for (int col = left; col <= right; ++col) cp437 += static_cast<char>(screen[((row - 1) * 80 + col - 1) * 2]);
    return cp437;
  };
  page.text.clear();
  // The rectangle is cut to the screen, so an area that is too large cannot lead to reads beyond
  // its cells.
  const int bottom = std::min(page.bottom, rows);
  const int left = std::max(page.left, 1), right = std::min(page.right, 80);
  std::vector<std::string> cells;
  for (int row = page.top; row <= bottom && left <= right; ++row) cells.push_back(rowText(row, left, right));
  const auto [from, gutter] = Columns(cells);
  // Without columns, from equals the number of rows: this loop takes them all and the next two do
  // nothing.
  for (std::size_t i = 0; i < from; ++i) Keep(page.text, cells[i]);
  for (std::size_t i = from; i < cells.size(); ++i) Keep(page.text, cells[i].substr(0, gutter));
  // The right part still begins with the gutter's blanks, which Keep trims.
  for (std::size_t i = from; i < cells.size(); ++i) Keep(page.text, cells[i].substr(gutter));
  page.hint.clear();
  if (rows < 25) return;
  // The hint is framed by the shade that fills the rest of its row.
  std::string row = rowText(25, 1, 80);
  // Shade has to go before the conversion, because Utf8 trims nothing but blanks.
  const auto shade = [](char c) { return c == ' ' || static_cast<uint8_t>(c) == 0xB0; };
  while (!row.empty() && shade(row.back())) row.pop_back();
  std::size_t first = 0;
  while (first < row.size() && shade(row[first])) ++first;
  page.hint = Utf8(row.substr(first));
}

void AnnounceMenuFocus(std::string_view item, int index, int count, int row, int col) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Focus;
  e.kind = "menu";
  e.name = Utf8(item);
  e.index = index;
  e.count = count;
  e.row = row;
  e.col = col;
  Announce(std::move(e));
}

void AnnounceFieldFocus(std::string_view label, int index, int count, std::string_view value, int row, int col) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Focus;
  e.kind = "field";
  // Places count from 1, so index 1 takes names[0]. Index 0, or one past the end of the list,
  // falls back to the label.
  const std::span<const std::string_view> names = HaveMachine() ? M().fieldNames : std::span<const std::string_view>{};
  e.name = index >= 1 && static_cast<std::size_t>(index) <= names.size() ? Utf8(names[static_cast<std::size_t>(index - 1)])
                                                                        : Utf8(label);
  e.index = index;
  e.count = count;
  e.value = Utf8(value);
  e.row = row;
  e.col = col;
  Announce(std::move(e));
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Compared as unsigned, so that UTF-8 bytes from 0x80 up are not taken for controls where char
    // is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EventJson(const ProgramEvent& e) {
  const auto text = [](std::string_view key, std::string_view value) {
    return ",\"" + std::string(key) + "\":\"" + JsonEscape(value) + "\"";
  };
  const auto number = [](std::string_view key, int value) {
    return ",\"" + std::string(key) + "\":" + std::to_string(value);
  };
  if (e.type == ProgramEvent::Type::Page) {
    std::string line = "{\"t\":\"page\"" + text("kind", e.kind) + text("name", e.name);
    // A page without a rectangle has no text or hint key at all, while one whose rectangle is
    // blank has an empty list.
    if (e.top >= 1) {
      line += ",\"text\":[";
      for (std::size_t i = 0; i < e.text.size(); ++i) line += (i == 0 ? "\"" : ",\"") + JsonEscape(e.text[i]) + "\"";
      line += "]" + text("hint", e.hint);
    }
    return line + "}";
  }
  std::string line = "{\"t\":\"focus\"" + text("kind", e.kind) + text("name", e.name) + number("index", e.index) +
                     number("count", e.count);
  if (e.kind == "field") line += text("value", e.value);
  return line + number("row", e.row) + number("col", e.col) + "}";
}

}  // namespace pc
