// libFuzzer: the screen compiler's parser and encoder on arbitrary text. Every input gives a
// record that decodes to the cells it describes, or one "file:line: message" without raw
// control bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/catalogue_source.h"
#include "tools/screen_text.h"

namespace {

// Ends the run through abort, which libFuzzer records as a crash along with the input. The detail
// can carry bytes of that input, so it is escaped before printing.
[[noreturn]] void Broken(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "screen compiler invariant broken: %s\n  %s\n", what.c_str(),
               tools::EscapeControls(detail).c_str());
  std::abort();
}

void CheckError(std::string_view text, const std::string& error) {
  const std::string prefix = "fuzz.screen:";
  if (error.compare(0, prefix.size(), prefix) != 0) Broken("message without the file", error);
  std::size_t i = prefix.size();
  // Without digits this stays 0, which the range check below rejects.
  long line = 0;
  while (i < error.size() && error[i] >= '0' && error[i] <= '9') line = line * 10 + (error[i++] - '0');
  if (error.compare(i, 2, ": ") != 0 || i + 2 >= error.size()) Broken("message without a line", error);
  // Starts at 1 because text without a newline is still one line; "a\nb\n" counts as 3, so an
  // error at the very end is in range.
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (line < 1 || static_cast<std::size_t>(line) > lines) Broken("line number outside the file", error);
  for (char c : error) {
    // Where plain char is signed, bytes from 0x80 up would be negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Broken("raw control byte in the message", error);
  }
}

void CheckRecord(const tools::ScreenText& s) {
  // Both corners are 1-based and inclusive. This check comes first so that the sizes below are
  // positive before they become unsigned.
  if (s.top < 1 || s.bottom > 25 || s.top > s.bottom || s.left < 1 || s.right > 80 || s.left > s.right) {
    Broken("rectangle off the screen", s.name);
  }
  if (s.number < 1 || s.number > 37) Broken("number outside 1-37", s.name);
  if (!tools::ScreenNameFault(s.name).empty()) Broken("name the catalogue cannot declare", s.name);
  const std::size_t width = static_cast<std::size_t>(s.right - s.left + 1);
  // Columns 4-17 on rows 2-24 give 14 * 23 = 322 cells.
  const std::size_t count = width * static_cast<std::size_t>(s.bottom - s.top + 1);
  if (s.chars.size() != count || s.attrs.size() != count) Broken("cell count", s.name);

  const std::vector<uint8_t> r = tools::EncodeScreenRecord(s);
  // The size test leads, so a short record fails before its header bytes are read.
  if (r.size() < 12 || r[0] != 'S' || r[1] != 3 || r[2] != s.top || r[3] != s.left || r[4] != s.bottom ||
      r[5] != s.right || r[6] != s.border || r[7] != s.menuColor || r[8] != s.mode || r[9] != 0 || r[10] != 0 ||
      r[11] != 0) {
    Broken("header", s.name);
  }
  // Decoded as the painter reads it, the record gives back every cell; a window's rows end on
  // token boundaries.
  const bool full = count == 1920 || count == 2000;
  std::vector<uint8_t> chars, attrs;
  std::size_t p = 12;
  while (chars.size() < count) {
    if (p + 2 > r.size()) Broken("record ends early", s.name);
    const uint8_t a = r[p], b = r[p + 1];
    const std::size_t before = chars.size();
    // A run: count, 0xFF, character, attribute. Attributes 0xFF and 0x00 act as markers here, so
    // cells with those need a run or a literal.
    if (b == 0xFF) {
      if (p + 4 > r.size()) Broken("run cut short", s.name);
      chars.insert(chars.end(), a, r[p + 2]);
      attrs.insert(attrs.end(), a, r[p + 3]);
      p += 4;
    } else if (b == 0x00) {
      // A literal of 3 cells takes 8 bytes: count, 0x00, then three character and attribute pairs.
      if (p + 2 + 2 * static_cast<std::size_t>(a) > r.size()) Broken("literal cut short", s.name);
      for (std::size_t k = 0; k < a; ++k) {
        chars.push_back(r[p + 2 + 2 * k]);
        attrs.push_back(r[p + 3 + 2 * k]);
      }
      p += 2 + 2 * static_cast<std::size_t>(a);
    } else {
      chars.push_back(a);
      attrs.push_back(b);
      p += 2;
    }
    // A run or literal with count 0 adds no cell.
    if (chars.size() == before) Broken("empty token", s.name);
    // Compares the rows of the token's first and last cells. At width 10 with 8 cells decoded, a
    // run of 2 ends at index 9 and passes; a run of 3 reaches index 10, the next row.
    if (!full && chars.size() > before && before / width != (chars.size() - 1) / width) {
      Broken("token crosses a row end", s.name);
    }
  }
  if (p != r.size()) Broken("bytes after the last cell", s.name);
  // Also catches a last token that overshoots, since the vectors then differ in length.
  if (chars != s.chars || attrs != s.attrs) Broken("cells differ after decoding", s.name);

  // A catalogue of this one screen, named after its file, passes the folder's checks.
  std::vector<tools::ScreenFile> files = {{"screens/" + s.name + ".screen", s}};
  std::string error;
  if (!tools::CheckCatalogue(files, error)) Broken("catalogue refuses a screen the parser took", error);
  const tools::CatalogueSources sources = tools::MakeCatalogueSources(files);
  if (sources.source.find("const uint8_t " + s.name + "[] = {") == std::string::npos) {
    Broken("record missing from the catalogue", s.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tools::ScreenText s;
  std::string error;
  if (tools::ParseScreenText(text, "fuzz.screen", s, error)) {
    if (!error.empty()) Broken("a message for a screen that was taken", error);
    CheckRecord(s);
  } else {
    CheckError(text, error);
  }
  return 0;
}
