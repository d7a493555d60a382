// The frame writer: keeps what the terminal shows, cell by cell, and composes the bytes that
// bring it to a new picture in one buffer, from the terminal's own capabilities: the cheapest
// cursor move, one combined SGR where the visible colours change, erase for runs of blanks
// where the terminal fills them with the background, and the glyphs. It never uses the
// repeat-character capability.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/terminal/terminal_caps.h"

namespace pc::terminal {

// The terminal's graphic rendition: colours in its own numbering (-1: its default colour),
// attributes, and the alternate (line-drawing) character set.
struct Pen {
  int16_t fg = -1;
  int16_t bg = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool acs = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// What of a cell's pen can be seen. A blank has no foreground pixels, so its foreground colour,
// bold and blink do not show; a full block hides its background.
enum Shows : uint8_t {
  kShowsForeground = 1,
  kShowsBackground = 2,
  kShowsAll = 3,
};

struct TermCell {
  std::array<char, 4> text = {' ', 0, 0, 0};  // the bytes that draw the glyph
  uint8_t size = 1;
  uint8_t shows = kShowsAll;
  Pen pen;
  bool IsSpace() const { return size == 1 && text[0] == ' '; }
};

// Whether a cell drawn as shown looks as wanted: the glyph, and the parts of the pen that show.
bool LooksSame(const TermCell& shown, const TermCell& wanted);

class FrameWriter {
 public:
  explicit FrameWriter(TerminalCaps caps, bool usesAcs = false);

  // The terminal is rows x cols and shows something unknown: the next frame paints it all.
  void Reset(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Appends the bytes that make the terminal show target (rows * cols cells, row by row).
  void Compose(const std::vector<TermCell>& target, std::string& out);
  // Appends a move of the cursor to (row, col), counted from 0.
  void MoveCursor(int row, int col, std::string& out);
  // Appends what gives the terminal its default rendition back.
  void ResetPen(std::string& out);

 private:
  void StartFullFrame(const std::vector<TermCell>& target, std::string& out);
  bool Erasable(const TermCell& cell) const;
  bool TryErase(int row, int& col, std::string& out);
  void WriteCell(int row, int col, std::string& out);
  Pen PenFor(const TermCell& cell) const;
  Pen PenWithLookahead(int row, int col) const;
  void SetPen(const Pen& want, std::string& out);
  // True when it reset the pen on the way (which also leaves the alternate character set).
  bool AppendSgr(const Pen& from, const Pen& want, bool fromUnknown, std::string& out);
  const std::string& FgSeq(int colour);
  const std::string& BgSeq(int colour);
  std::string MoveBytes(bool known, int fromRow, int fromCol, int row, int col) const;
  std::size_t MoveCost(bool known, int fromRow, int fromCol, int row, int col) const;
  void MoveTo(int row, int col, std::string& out);
  bool Changed(int row, int col) const;
  std::size_t Index(int row, int col) const { return static_cast<std::size_t>(row * cols_ + col); }

  TerminalCaps caps_;
  bool usesAcs_;
  int rows_ = 0, cols_ = 0;
  std::vector<TermCell> shown_;
  bool known_ = false;  // shown_ is what the terminal shows
  const std::vector<TermCell>* target_ = nullptr;  // during Compose
  Pen pen_;
  bool penKnown_ = false;
  int curRow_ = 0, curCol_ = 0;
  bool curKnown_ = false;
  // What setaf and setab give for each colour, filled as colours are first used.
  std::array<std::string, 256> fgSeq_, bgSeq_;
  // sgr0 as the bytes before its SGR, the SGR's own parameters and the bytes after it.
  std::string sgr0Pre_, sgr0Post_;
  bool sgr0Mergeable_ = false;
};

}  // namespace pc::terminal
