// The frame writer: keeps what the terminal shows, cell by cell, and composes the bytes that
// bring it to a new picture in one buffer, from the terminal's own capabilities: the cheapest
// cursor move (absolute, relative, LF and CR), one combined SGR where the visible colours
// change, erase for runs of blanks where the terminal fills them with the background (reaching
// over cells written after it where that spares drawing blanks apart), and the glyphs. Only
// the rows the caller names as changed are compared. It never uses the repeat-character
// capability.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/terminal/terminal_caps.h"

namespace pc::terminal {

// The terminal's graphic rendition: colours in its own numbering (-1: its default colour),
// attributes, and the alternate (line-drawing) character set.
struct Pen {
  int16_t fg = -1;
  int16_t bg = -1;
  // Bits, so that a cell stays small: the writer compares two screens of them every frame.
  bool bold : 1 = false;
  bool blink : 1 = false;
  bool underline : 1 = false;
  bool reverse : 1 = false;
  bool acs : 1 = false;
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

// Whether the pen draws the cell as wanted: the parts of the cell's pen that show are the same.
inline bool PenDraws(const Pen& p, const TermCell& wanted) {
  const Pen& q = wanted.pen;
  if (p.underline != q.underline || p.reverse != q.reverse) return false;
  // A blank is a blank in either character set.
  if (p.acs != q.acs && !wanted.IsSpace()) return false;
  if ((wanted.shows & kShowsForeground) != 0 && (p.fg != q.fg || p.bold != q.bold || p.blink != q.blink)) {
    return false;
  }
  return (wanted.shows & kShowsBackground) == 0 || p.bg == q.bg;
}

// Whether a cell drawn as shown looks as wanted: the glyph, and the parts of the pen that show.
inline bool LooksSame(const TermCell& shown, const TermCell& wanted) {
  uint32_t a = 0, b = 0;
  std::memcpy(&a, shown.text.data(), sizeof a);
  std::memcpy(&b, wanted.text.data(), sizeof b);
  return shown.size == wanted.size && a == b && PenDraws(shown.pen, wanted);
}

// How colour numbers become sequences. Terminfo: setaf and setab. Ansi: the 16 colours as SGR
// 30-37 and 90-97, for a direct-colour entry whose setaf reads 8-15 as RGB values. Rgb: the
// 16 colours as the VGA palette's own RGB values (SGR 38;2 and 48;2).
enum class ColourCodes : uint8_t { Terminfo, Ansi, Rgb };

class FrameWriter {
 public:
  explicit FrameWriter(TerminalCaps caps, bool usesAcs = false, ColourCodes codes = ColourCodes::Terminfo);

  // The terminal is rows x cols and shows something unknown: the next frame paints it all.
  void Reset(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Appends the bytes that make the terminal show target (rows * cols cells, row by row).
  // rowsChanged, one flag a row, names the rows that may differ from the last frame's target;
  // the others are not looked at (empty: every row may). A screen not yet known is compared whole.
  void Compose(const std::vector<TermCell>& target, std::string& out, std::span<const uint8_t> rowsChanged = {});
  // Appends a move of the cursor to (row, col), counted from 0.
  void MoveCursor(int row, int col, std::string& out);
  // Appends what gives the terminal its default rendition back.
  void ResetPen(std::string& out);

 private:
  void StartFullFrame(const std::vector<TermCell>& target, std::string& out);
  bool Erasable(const TermCell& cell) const;
  // From an erasable cell.
  bool TryErase(int row, int& col, std::string& out);
  void WriteCell(int row, int col, std::string& out);
  Pen PenFor(const TermCell& cell) const;
  Pen PenWithLookahead(int row, int col) const;
  void SetPen(const Pen& want, std::string& out);
  // True when it reset the pen on the way (which also leaves the alternate character set).
  bool AppendSgr(const Pen& from, const Pen& want, bool fromUnknown, std::string& out);
  const std::string& FgSeq(int colour);
  const std::string& BgSeq(int colour);
  // The moves: a row's (none, vpa, cud1 or cuu1 repeated, cud, cuu) and a column's (none,
  // hpa, cuf1, cuf, cub1 repeated, cub, cr, cr and cuf1 or cuf), or cup or home alone.
  enum class Vertical : uint8_t { None, Vpa, Down1, Down, Up1, Up };
  enum class Horizontal : uint8_t { None, Hpa, Right1, Right, Left1, Left, Cr, CrRight1, CrRight };
  struct Plan {
    bool absolute = true;  // cup, or home where it is shorter
    bool home = false;
    Vertical vertical = Vertical::None;
    Horizontal horizontal = Horizontal::None;
    std::size_t size = 0;
  };
  struct Cursor {
    int row = 0, col = 0;
    bool known = false;
    bool waits = false;  // see curWaits_
  };
  Cursor Here() const { return {curRow_, curCol_, curKnown_, curWaits_}; }
  // The shortest of the moves the terminal has from `from` (or from anywhere).
  Plan PlanMove(const Cursor& from, int row, int col) const;
  std::size_t VerticalSize(Vertical move, int from, int to) const;
  std::size_t HorizontalSize(Horizontal move, int from, int to) const;
  std::size_t MoveCost(const Cursor& from, int row, int col) const;
  void MoveTo(int row, int col, std::string& out);
  // Whether a cell of the row being composed still differs from the target.
  bool Changed(int col) const { return changed_[static_cast<std::size_t>(col)] != 0; }
  void Shown(int row, int col, const TermCell& cell);
  std::size_t Index(int row, int col) const { return static_cast<std::size_t>(row * cols_ + col); }

  TerminalCaps caps_;
  CapFormat cup_, hpa_, vpa_, cuf_, ech_;
  bool usesAcs_;
  ColourCodes codes_;
  int rows_ = 0, cols_ = 0;
  std::vector<TermCell> shown_;
  bool known_ = false;  // shown_ is what the terminal shows
  const std::vector<TermCell>* target_ = nullptr;  // during Compose
  std::vector<uint8_t> changed_;                   // of the row being composed
  // Of the row being composed, where the terminal erases: which blanks one erase can make
  // together (the same number), -1 for a cell no erase makes; found as they are asked for.
  static constexpr int32_t kKindUnknown = INT32_MIN;
  std::vector<int32_t> eraseKind_;
  int32_t EraseKind(int row, int col);
  Pen pen_;
  bool penKnown_ = false;
  int curRow_ = 0, curCol_ = 0;
  bool curKnown_ = false;
  // At the last column after a glyph, waiting to wrap: the column is not the same to every
  // terminal, so only cr and the absolute column moves go from there.
  bool curWaits_ = false;
  CapFormat cub_, cud_, cuu_;
  // The lengths of the one-parameter moves for each parameter up to the terminal's size (or
  // kSizesKept), worked out at Reset: the moves are weighed at every jump.
  struct Sizes {
    std::vector<uint8_t> of;
    void Fill(const CapFormat& cap, int count);
    std::size_t Of(const CapFormat& cap, int p) const {
      return p >= 0 && static_cast<std::size_t>(p) < of.size() ? of[static_cast<std::size_t>(p)] : cap.Size(p);
    }
  };
  Sizes hpaSizes_, vpaSizes_, cufSizes_, cubSizes_, cudSizes_, cuuSizes_, echSizes_;
  // The sequence of each colour number the host uses (up to 255), filled as it is first used;
  // any other number is filled in anew.
  std::array<std::string, 256> fgSeq_, bgSeq_;
  std::string otherSeq_;
  // sgr0 as the bytes before its SGR, the SGR's own parameters and the bytes after it.
  std::string sgr0Pre_, sgr0Post_;
  bool sgr0Mergeable_ = false;
};

}  // namespace pc::terminal
