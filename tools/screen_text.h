// Screen text files (app/screens/*.screen): parsing and compiling into screen records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// One screen as its text file describes it; cells are code page 437 characters and attribute bytes.
struct ScreenText {
  std::string name;
  int number = 0;
  int nameLine = 0, numberLine = 0;  // where the file says them, for messages
  uint8_t top = 0, left = 0, bottom = 0, right = 0;
  uint8_t border = 0, menuColor = 0, mode = 0;
  // Row-major, (bottom - top + 1) * (right - left + 1) cells.
  std::vector<uint8_t> chars, attrs;
};

// Parses one screen text file. On a fault returns false with error = "file:line: message".
bool ParseScreenText(std::string_view content, std::string_view fileName, ScreenText& out,
                     std::string& error);

// Why a name cannot be a screen's name in the generated catalogue (a C++ keyword, a name of
// the headers it includes or of its own code, a reserved identifier); empty when it can.
std::string ScreenNameFault(std::string_view name);

// The text with control bytes and malformed UTF-8 written as escapes (\r, \x1b), so that a
// message quoting a bad file cannot act on the terminal that shows it.
std::string EscapeControls(std::string_view text);

// The screen record the painter decodes: 12-byte header, then CellRun, CellLiteral and
// SingleCell tokens. Window rows end on token boundaries; full screens are one stream.
std::vector<uint8_t> EncodeScreenRecord(const ScreenText& screen);

}  // namespace tools
