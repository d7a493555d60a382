#include "pc/terminal/frame_writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "pc/terminal/cell_look.h"

namespace pc::terminal {
namespace {

// The gap of unchanged cells that a move may write again instead of jumping over.
constexpr int kMostCellsRewritten = 8;

// SGR sequences to be merged into one: the parameters of the ones that are plain SGR, and the
// rest as they are.
struct SgrParts {
  std::string params;
  std::string raw;

  void Add(std::string_view seq) {
    if (seq.empty()) return;
    std::string_view p;
    if (SgrParams(seq, p)) {
      Param(p);
    } else {
      raw += seq;
    }
  }
  void Param(std::string_view p) {
    if (p.empty()) p = "0";
    if (!params.empty()) params += ';';
    params += p;
  }
  std::string Join() const { return (params.empty() ? std::string() : "\x1b[" + params + "m") + raw; }
};

Pen Plain(bool acs) {
  Pen pen;
  pen.acs = acs;
  return pen;
}

}  // namespace

FrameWriter::FrameWriter(TerminalCaps caps, bool usesAcs, ColourCodes codes)
    : caps_(std::move(caps)),
      cup_(caps_.cup),
      hpa_(caps_.hpa),
      vpa_(caps_.vpa),
      cuf_(caps_.cuf),
      ech_(caps_.ech),
      usesAcs_(usesAcs),
      codes_(codes),
      cub_(caps_.cub),
      cud_(caps_.cud),
      cuu_(caps_.cuu) {
  // sgr0 merges with the settings after it when it is one SGR, maybe with a character-set
  // reset before or after it ("\E(B\E[m", "\E[m\017").
  const std::size_t csi = caps_.sgr0.find("\x1b[");
  if (csi != std::string::npos) {
    const std::size_t m = caps_.sgr0.find('m', csi);
    std::string_view params;
    if (m != std::string::npos &&
        SgrParams(std::string_view(caps_.sgr0).substr(csi, m - csi + 1), params) &&
        (params.empty() || params == "0")) {
      sgr0Pre_ = caps_.sgr0.substr(0, csi);
      sgr0Post_ = caps_.sgr0.substr(m + 1);
      sgr0Mergeable_ = true;
    }
  }
}

void FrameWriter::Sizes::Fill(const CapFormat& cap, int count) {
  constexpr int kSizesKept = 1024;
  of.assign(cap.empty() ? 0 : static_cast<std::size_t>(std::min(count, kSizesKept)), 0);
  for (std::size_t p = 0; p < of.size(); ++p) of[p] = static_cast<uint8_t>(std::min<std::size_t>(cap.Size(static_cast<int>(p)), 255));
}

void FrameWriter::Reset(int rows, int cols) {
  rows_ = rows < 0 ? 0 : rows;
  cols_ = cols < 0 ? 0 : cols;
  hpaSizes_.Fill(hpa_, cols_);
  cufSizes_.Fill(cuf_, cols_);
  cubSizes_.Fill(cub_, cols_);
  echSizes_.Fill(ech_, cols_ + 1);
  vpaSizes_.Fill(vpa_, rows_);
  cudSizes_.Fill(cud_, rows_);
  cuuSizes_.Fill(cuu_, rows_);
  TermCell unknown;
  unknown.text = {0, 0, 0, 0};
  unknown.size = 0;  // matches nothing
  shown_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), unknown);
  known_ = false;
  penKnown_ = false;
  curKnown_ = false;
  curWaits_ = false;
}

void FrameWriter::Shown(int row, int col, const TermCell& cell) {
  shown_[Index(row, col)] = cell;
  changed_[static_cast<std::size_t>(col)] = 0;
}

void FrameWriter::Compose(const std::vector<TermCell>& target, std::string& out, std::span<const uint8_t> rowsChanged) {
  if (target.size() != shown_.size()) return;
  target_ = &target;
  const bool every = !known_ || rowsChanged.size() != static_cast<std::size_t>(rows_);
  if (!known_) StartFullFrame(target, out);
  changed_.resize(static_cast<std::size_t>(cols_));
  for (int row = 0; row < rows_; ++row) {
    if (!every && rowsChanged[static_cast<std::size_t>(row)] == 0) continue;
    const TermCell* shown = shown_.data() + Index(row, 0);
    const TermCell* wanted = target.data() + Index(row, 0);
    bool any = false;
    for (int col = 0; col < cols_; ++col) {
      const bool differs = !LooksSame(shown[col], wanted[col]);
      changed_[static_cast<std::size_t>(col)] = differs ? 1 : 0;
      any = any || differs;
    }
    if (!any) continue;
    const bool erases = !caps_.ech.empty() || !caps_.el.empty();
    if (erases) eraseKind_.assign(static_cast<std::size_t>(cols_), kKindUnknown);
    int col = 0;
    while (col < cols_) {
      if (!Changed(col)) {
        ++col;
      } else if (!erases || EraseKind(row, col) < 0 || !TryErase(row, col, out)) {
        WriteCell(row, col, out);
        ++col;
        // The glyphs after it that the pen draws as they are go straight on.
        while (col < cols_ - 1 && Changed(col) && curKnown_ && !curWaits_ && curRow_ == row && curCol_ == col &&
               (!erases || EraseKind(row, col) < 0) && PenDraws(pen_, wanted[col])) {
          const TermCell& cell = wanted[col];
          out.append(cell.text.data(), cell.size);
          TermCell& now = shown_[Index(row, col)];
          now = cell;
          now.pen = pen_;
          changed_[static_cast<std::size_t>(col)] = 0;
          ++col;
          ++curCol_;
        }
      }
    }
  }
  target_ = nullptr;
}

// A screen of unknown content is cleared first, in the background that most of its blanks
// have where clearing fills with the background: those cells then need nothing more.
void FrameWriter::StartFullFrame(const std::vector<TermCell>& target, std::string& out) {
  known_ = true;
  if (caps_.clear.empty()) return;  // every cell is written
  int background = -1;
  if (caps_.bce) {
    std::array<int, 257> counts{};
    for (const TermCell& cell : target) {
      if (Erasable(cell) && cell.pen.bg >= -1 && cell.pen.bg < 256) ++counts[static_cast<std::size_t>(cell.pen.bg + 1)];
    }
    background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin()) - 1;
  }
  Pen want = Plain(penKnown_ && pen_.acs);
  if (background >= 0) {
    if (penKnown_) want.fg = pen_.fg;
    want.bg = static_cast<int16_t>(background);
  }
  SetPen(want, out);
  out += caps_.clear;
  if (usesAcs_) out += caps_.enacs;
  TermCell blank;
  blank.pen.fg = pen_.fg;
  blank.pen.bg = caps_.bce ? pen_.bg : int16_t{-1};
  std::fill(shown_.begin(), shown_.end(), blank);
  curRow_ = 0;
  curCol_ = 0;
  curKnown_ = true;
  curWaits_ = false;
}

// A blank that an erase can make: in the background of the pen where the terminal erases in
// it, or in the default colours with no attributes.
bool FrameWriter::Erasable(const TermCell& cell) const {
  if (!cell.IsSpace() || cell.pen.underline || cell.pen.reverse) return false;
  if ((cell.shows & kShowsForeground) != 0) return cell.pen == Plain(cell.pen.acs);
  return cell.pen.bg == -1 || caps_.bce;
}

int32_t FrameWriter::EraseKind(int row, int col) {
  int32_t& kind = eraseKind_[static_cast<std::size_t>(col)];
  if (kind == kKindUnknown) {
    const TermCell& cell = (*target_)[Index(row, col)];
    kind = Erasable(cell) ? (cell.pen.bg + 1) * 4 + cell.shows : -1;
  }
  return kind;
}

// A run of blanks from col: written as spaces, erased with ech, or with el when the blanks
// reach the end of the line, whichever costs least with the move to the next change.
bool FrameWriter::TryErase(int row, int& col, std::string& out) {
  const TermCell& first = (*target_)[Index(row, col)];
  const int32_t kind = EraseKind(row, col);
  auto sameKind = [&](int j) { return EraseKind(row, j) == kind; };
  // Blanks of the same kind between the cursor's column and the run, already shown, are erased
  // with it: an erase leaves the cursor where it began, so the move to the run is shorter (on
  // this row none, from another only the row's).
  if (curKnown_ && !curWaits_ && curCol_ < col && (curRow_ == row || (curRow_ < row && !caps_.cud1.empty()))) {
    bool same = true;
    for (int j = curCol_; j < col && same; ++j) same = sameKind(j);
    if (same) col = curCol_;
  }
  int end = col;
  int last = col;
  for (; end < cols_ && sameKind(end); ++end) {
    if (Changed(end)) last = end;
  }
  // The erase may reach on over cells that are written anyway, to blanks of its kind beyond
  // them, which then need nothing more: a row erased first and written over.
  int reach = last;
  bool reachesEnd = true;
  std::size_t spared = 0;  // what drawing those blanks apart would cost at least
  // Only past cells of another background (over cells of its own, a later erase does as well).
  const bool otherAfter = end < cols_ && ((*target_)[Index(row, end)].shows & kShowsBackground) != 0 &&
                          (*target_)[Index(row, end)].pen.bg != first.pen.bg;
  for (int j = end; otherAfter && j < cols_;) {
    if (!sameKind(j) || !Changed(j)) {
      if (!Changed(j)) {
        reachesEnd = false;
        break;
      }
      ++j;
      continue;
    }
    const int start = j;
    while (j < cols_ && sameKind(j) && Changed(j)) ++j;
    reach = j - 1;
    // A run after cells of another background needs an SGR back to this one, and itself; one
    // after cells in this background goes as spaces with them.
    const TermCell& before = (*target_)[Index(row, start - 1)];
    if ((before.shows & kShowsBackground) != 0 && before.pen.bg != first.pen.bg) {
      spared += BgSeq(first.pen.bg).size() +
                std::min<std::size_t>(static_cast<std::size_t>(j - start), ech_.empty() ? SIZE_MAX : echSizes_.Of(ech_, j - start));
    }
  }
  const int n = last - col + 1;
  int next = -1;
  for (int j = last + 1; j < cols_; ++j) {
    if (Changed(j)) {
      next = j;
      break;
    }
  }
  // The move on from a cursor left at `from` on this row.
  auto moveOn = [&](int from) { return next < 0 ? std::size_t{0} : MoveCost({row, from, true, false}, row, next); };
  enum Way { kSpaces, kEch, kEl, kEchFar, kElFar } way = kSpaces;
  std::size_t best = static_cast<std::size_t>(n) + (col + n < cols_ ? moveOn(col + n) : 0);
  auto consider = [&](Way candidate, std::size_t cost) {
    if (cost < best) {
      best = cost;
      way = candidate;
    }
  };
  if (!ech_.empty() && n > 1) consider(kEch, echSizes_.Of(ech_, n) + moveOn(col));
  if (!caps_.el.empty() && end == cols_) consider(kEl, caps_.el.size() + moveOn(col));
  if (reach > last && spared > 0) {
    // Worth it when it costs less than the erase alone and the blanks beyond drawn apart.
    best += spared;
    if (!ech_.empty()) consider(kEchFar, echSizes_.Of(ech_, reach - col + 1) + moveOn(col));
    if (!caps_.el.empty() && reachesEnd) consider(kElFar, caps_.el.size() + moveOn(col));
  }

  if (way == kSpaces) {
    for (int j = col; j <= last; ++j) WriteCell(row, j, out);
    col = last + 1;
    return true;
  }
  MoveTo(row, col, out);
  Pen want = penKnown_ ? pen_ : Plain(false);
  if ((first.shows & kShowsForeground) != 0) {
    want = Plain(want.acs);
  } else {
    want.bg = first.pen.bg;
    want.underline = false;
    want.reverse = false;
  }
  if (!penKnown_ || want != pen_) SetPen(want, out);
  int stop = cols_;
  if (way == kEch || way == kEchFar) {
    const int count = way == kEch ? n : reach - col + 1;
    ech_.Append(out, count);
    stop = col + count;
  } else {
    out += caps_.el;
  }
  // Erased cells take the background and none of the attributes; those to be written over
  // still differ.
  TermCell blank;
  blank.pen.fg = pen_.fg;
  blank.pen.bg = pen_.bg;
  for (int j = col; j < stop; ++j) {
    shown_[Index(row, j)] = blank;
    changed_[static_cast<std::size_t>(j)] = LooksSame(blank, (*target_)[Index(row, j)]) ? 0 : 1;
  }
  col = last + 1;
  return true;
}

void FrameWriter::WriteCell(int row, int col, std::string& out) {
  const std::size_t i = Index(row, col);
  const TermCell& cell = (*target_)[i];
  // Without xenl the bottom-right cell scrolls the screen when written, unless the automatic
  // margins can be switched off around it; where they cannot, it is left as it is.
  const bool corner = row == rows_ - 1 && col == cols_ - 1 && caps_.am && !caps_.xenl;
  if (corner && (caps_.rmam.empty() || caps_.smam.empty())) {
    Shown(row, col, cell);
    return;
  }
  MoveTo(row, col, out);
  if (!penKnown_ || !PenDraws(pen_, cell)) SetPen(PenWithLookahead(row, col), out);
  if (corner) out += caps_.rmam;
  out.append(cell.text.data(), cell.size);
  if (corner) out += caps_.smam;
  Shown(row, col, cell);
  shown_[i].pen = pen_;
  // At the right margin the terminal waits to wrap; where it then is differs between terminals,
  // but for a carriage return or an absolute column. A terminal without xenl has wrapped.
  if (++curCol_ >= cols_) {
    curCol_ = cols_ - 1;
    curWaits_ = true;
    if (corner || (caps_.am && !caps_.xenl)) curKnown_ = false;
  }
}

// The pen that draws cell: the parts that show as the cell has them, the rest as they are.
Pen FrameWriter::PenFor(const TermCell& cell) const {
  Pen want = penKnown_ ? pen_ : Plain(false);
  want.underline = cell.pen.underline;
  want.reverse = cell.pen.reverse;
  if (!cell.IsSpace()) want.acs = cell.pen.acs;
  if ((cell.shows & kShowsForeground) != 0) {
    want.fg = cell.pen.fg;
    want.bold = cell.pen.bold;
    want.blink = cell.pen.blink;
  }
  if ((cell.shows & kShowsBackground) != 0) want.bg = cell.pen.bg;
  return want;
}

// When the pen changes anyway, what the cell leaves free is taken from the cells written
// after it: a blank before a word takes the word's foreground, so the word needs no SGR.
Pen FrameWriter::PenWithLookahead(int row, int col) const {
  const TermCell& cell = (*target_)[Index(row, col)];
  Pen want = PenFor(cell);
  if ((penKnown_ && want == pen_) || cell.shows == kShowsAll) return want;
  for (int j = col + 1; j < cols_ && Changed(j); ++j) {
    const TermCell& next = (*target_)[Index(row, j)];
    if (next.pen.underline != want.underline || next.pen.reverse != want.reverse) break;
    if ((cell.shows & kShowsForeground) == 0) {
      if ((next.shows & kShowsBackground) != 0 && next.pen.bg != want.bg) break;
      if ((next.shows & kShowsForeground) == 0) continue;  // another blank
      if (!next.IsSpace() && next.pen.acs != want.acs) break;
      want.fg = next.pen.fg;
      want.bold = next.pen.bold;
      want.blink = next.pen.blink;
    } else if ((next.shows & kShowsBackground) != 0 && next.pen.fg == want.fg && next.pen.bold == want.bold &&
               next.pen.blink == want.blink) {
      want.bg = next.pen.bg;
    }
    break;
  }
  return want;
}

void FrameWriter::SetPen(const Pen& want, std::string& out) {
  bool acs = penKnown_ && pen_.acs;
  Pen current = pen_;
  current.acs = want.acs;
  // A reset (sgr0) also leaves the alternate character set.
  if ((!penKnown_ || current != want) && AppendSgr(pen_, want, !penKnown_, out)) acs = false;
  if (want.acs != acs) out += want.acs ? caps_.smacs : caps_.rmacs;
  pen_ = want;
  penKnown_ = true;
}

// One SGR from the pen `from` to `want`: only what changes (turning attributes off one by one
// where the terminal can), or a reset and everything `want` has, whichever is shorter.
bool FrameWriter::AppendSgr(const Pen& from, const Pen& want, bool fromUnknown, std::string& out) {
  std::string changes;
  bool changesWork = !fromUnknown;
  if (changesWork) {
    SgrParts parts;
    auto onOff = [&](bool was, bool now, const std::string& on, std::string_view off) {
      if (was == now) return;
      if (now) {
        parts.Add(on);
      } else if (caps_.sgrOffCodes) {
        parts.Param(off);
      } else {
        changesWork = false;
      }
    };
    onOff(from.bold, want.bold, caps_.bold, "22");
    onOff(from.blink, want.blink, caps_.blink, "25");
    onOff(from.underline, want.underline, caps_.smul, "24");
    onOff(from.reverse, want.reverse, caps_.rev, "27");
    auto colour = [&](int was, int now, bool fg) {
      if (was == now) return;
      if (now >= 0) {
        parts.Add(fg ? FgSeq(now) : BgSeq(now));
      } else if (caps_.sgrOffCodes) {
        parts.Param(fg ? "39" : "49");
      } else {
        changesWork = false;
      }
    };
    colour(from.fg, want.fg, true);
    colour(from.bg, want.bg, false);
    changes = parts.Join();
  }

  SgrParts parts;
  if (want.bold) parts.Add(caps_.bold);
  if (want.blink) parts.Add(caps_.blink);
  if (want.underline) parts.Add(caps_.smul);
  if (want.reverse) parts.Add(caps_.rev);
  if (want.fg >= 0) parts.Add(FgSeq(want.fg));
  if (want.bg >= 0) parts.Add(BgSeq(want.bg));
  std::string reset;
  if (sgr0Mergeable_ && !parts.params.empty()) {
    reset = sgr0Pre_ + "\x1b[0;" + parts.params + "m" + sgr0Post_ + parts.raw;
  } else {
    reset = caps_.sgr0 + parts.Join();
  }

  if (changesWork && changes.size() <= reset.size()) {
    out += changes;
    return false;
  }
  out += reset;
  return true;
}

namespace {

// The sequence of one of the 16 colours (in ANSI's numbering) that does not go through setaf.
std::string ColourSeq(ColourCodes codes, int colour, bool fg) {
  colour &= 15;
  if (codes == ColourCodes::Ansi) {
    const int base = colour < 8 ? (fg ? 30 : 40) : (fg ? 90 : 100);
    return "\x1b[" + std::to_string(base + (colour & 7)) + "m";
  }
  const uint32_t rgb = VgaRgb(AnsiColor(colour));  // ANSI's numbering is its own inverse
  return "\x1b[" + std::string(fg ? "38" : "48") + ";2;" + std::to_string(rgb >> 16) + ";" +
         std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

}  // namespace

const std::string& FrameWriter::FgSeq(int colour) {
  if (colour < 0 || colour > 255) return otherSeq_ = Fill(caps_.setaf, colour);
  std::string& seq = fgSeq_[static_cast<std::size_t>(colour)];
  if (seq.empty()) seq = codes_ == ColourCodes::Terminfo ? Fill(caps_.setaf, colour) : ColourSeq(codes_, colour, true);
  return seq;
}

const std::string& FrameWriter::BgSeq(int colour) {
  if (colour < 0 || colour > 255) return otherSeq_ = Fill(caps_.setab, colour);
  std::string& seq = bgSeq_[static_cast<std::size_t>(colour)];
  if (seq.empty()) seq = codes_ == ColourCodes::Terminfo ? Fill(caps_.setab, colour) : ColourSeq(codes_, colour, false);
  return seq;
}

namespace {

// Most repeats of a one-cell move considered.
constexpr int kMostRepeats = 8;

}  // namespace

std::size_t FrameWriter::VerticalSize(Vertical move, int from, int to) const {
  const int n = to > from ? to - from : from - to;
  switch (move) {
    case Vertical::None: return 0;
    case Vertical::Vpa: return vpaSizes_.Of(vpa_, to);
    case Vertical::Down1: return caps_.cud1.size() * static_cast<std::size_t>(n);
    case Vertical::Down: return cudSizes_.Of(cud_, n);
    case Vertical::Up1: return caps_.cuu1.size() * static_cast<std::size_t>(n);
    case Vertical::Up: return cuuSizes_.Of(cuu_, n);
  }
  return 0;
}

std::size_t FrameWriter::HorizontalSize(Horizontal move, int from, int to) const {
  const int n = to > from ? to - from : from - to;
  switch (move) {
    case Horizontal::None: return 0;
    case Horizontal::Hpa: return hpaSizes_.Of(hpa_, to);
    case Horizontal::Right1: return caps_.cuf1.size() * static_cast<std::size_t>(n);
    case Horizontal::Right: return cufSizes_.Of(cuf_, n);
    case Horizontal::Left1: return caps_.cub1.size() * static_cast<std::size_t>(n);
    case Horizontal::Left: return cubSizes_.Of(cub_, n);
    case Horizontal::Cr: return caps_.cr.size();
    case Horizontal::CrRight1: return caps_.cr.size() + caps_.cuf1.size() * static_cast<std::size_t>(to);
    case Horizontal::CrRight: return caps_.cr.size() + cufSizes_.Of(cuf_, to);
  }
  return 0;
}

FrameWriter::Plan FrameWriter::PlanMove(const Cursor& from, int row, int col) const {
  Plan best;
  best.size = cup_.Size(row, col);
  if (row == 0 && col == 0 && !caps_.home.empty() && caps_.home.size() < best.size) {
    best.home = true;
    best.size = caps_.home.size();
  }
  if (!from.known) return best;
  // The row's move and the column's are independent: each keeps the other coordinate.
  Vertical vertical = Vertical::None;
  std::size_t vSize = 0;
  if (row != from.row) {
    vSize = static_cast<std::size_t>(-1);
    auto consider = [&](Vertical move, bool has) {
      if (!has) return;
      const std::size_t size = VerticalSize(move, from.row, row);
      if (size < vSize) {
        vertical = move;
        vSize = size;
      }
    };
    const int n = row > from.row ? row - from.row : from.row - row;
    consider(Vertical::Vpa, !vpa_.empty());
    // Line feed goes down without a carriage return: the tty adds none (no ONLCR).
    if (row > from.row) {
      consider(Vertical::Down1, !caps_.cud1.empty() && n <= kMostRepeats);
      consider(Vertical::Down, !cud_.empty());
    } else {
      consider(Vertical::Up1, !caps_.cuu1.empty() && n <= kMostRepeats);
      consider(Vertical::Up, !cuu_.empty());
    }
    if (vSize == static_cast<std::size_t>(-1)) return best;
  }
  Horizontal horizontal = Horizontal::None;
  std::size_t hSize = static_cast<std::size_t>(-1);
  auto consider = [&](Horizontal move, bool has) {
    if (!has) return;
    const std::size_t size = HorizontalSize(move, from.col, col);
    if (size < hSize) {
      horizontal = move;
      hSize = size;
    }
  };
  // Waiting to wrap, the cursor's column is not the same to every terminal, nor is what a
  // relative move does there.
  consider(Horizontal::None, col == from.col && !from.waits);
  consider(Horizontal::Hpa, !hpa_.empty());
  consider(Horizontal::Cr, col == 0 && !caps_.cr.empty());
  consider(Horizontal::CrRight1, col > 0 && col <= kMostRepeats && !caps_.cr.empty() && !caps_.cuf1.empty());
  consider(Horizontal::CrRight, col > 0 && !caps_.cr.empty() && !cuf_.empty());
  if (!from.waits && col > from.col) {
    consider(Horizontal::Right1, col - from.col <= kMostRepeats && !caps_.cuf1.empty());
    consider(Horizontal::Right, !cuf_.empty());
  }
  if (!from.waits && col < from.col) {
    consider(Horizontal::Left1, from.col - col <= kMostRepeats && !caps_.cub1.empty());
    consider(Horizontal::Left, !cub_.empty());
  }
  if (hSize == static_cast<std::size_t>(-1)) return best;
  // A vertical move from a cursor waiting to wrap goes after the column's move, which ends the wait.
  if (vSize + hSize < best.size) {
    best.absolute = false;
    best.home = false;
    best.vertical = vertical;
    best.horizontal = horizontal;
    best.size = vSize + hSize;
  }
  return best;
}

std::size_t FrameWriter::MoveCost(const Cursor& from, int row, int col) const {
  if (from.known && !from.waits && from.row == row && from.col == col) return 0;
  return PlanMove(from, row, col).size;
}

void FrameWriter::MoveTo(int row, int col, std::string& out) {
  if (curKnown_ && !curWaits_ && curRow_ == row && curCol_ == col) return;
  const Plan plan = PlanMove(Here(), row, col);
  // A short gap of cells that already look right in the current pen is cheaper written again.
  if (target_ != nullptr && curKnown_ && !curWaits_ && curRow_ == row && col > curCol_ &&
      col - curCol_ <= kMostCellsRewritten && penKnown_) {
    std::size_t through = 0;
    bool fits = true;
    for (int j = curCol_; j < col && fits; ++j) {
      const TermCell& cell = (*target_)[Index(row, j)];
      through += cell.size;
      fits = through < plan.size && PenDraws(pen_, cell);
    }
    if (fits) {
      for (int j = curCol_; j < col; ++j) {
        const TermCell& cell = (*target_)[Index(row, j)];
        out.append(cell.text.data(), cell.size);
        shown_[Index(row, j)] = cell;
        shown_[Index(row, j)].pen = pen_;
      }
      curCol_ = col;
      return;
    }
  }
  if (plan.absolute) {
    if (plan.home) {
      out += caps_.home;
    } else {
      cup_.Append(out, row, col);
    }
  } else {
    const int n = col > curCol_ ? col - curCol_ : curCol_ - col;
    switch (plan.horizontal) {
      case Horizontal::None: break;
      case Horizontal::Hpa: hpa_.Append(out, col); break;
      case Horizontal::Right1: for (int i = 0; i < n; ++i) out += caps_.cuf1; break;
      case Horizontal::Right: cuf_.Append(out, n); break;
      case Horizontal::Left1: for (int i = 0; i < n; ++i) out += caps_.cub1; break;
      case Horizontal::Left: cub_.Append(out, n); break;
      case Horizontal::Cr: out += caps_.cr; break;
      case Horizontal::CrRight1:
        out += caps_.cr;
        for (int i = 0; i < col; ++i) out += caps_.cuf1;
        break;
      case Horizontal::CrRight:
        out += caps_.cr;
        cuf_.Append(out, col);
        break;
    }
    const int m = row > curRow_ ? row - curRow_ : curRow_ - row;
    switch (plan.vertical) {
      case Vertical::None: break;
      case Vertical::Vpa: vpa_.Append(out, row); break;
      case Vertical::Down1: for (int i = 0; i < m; ++i) out += caps_.cud1; break;
      case Vertical::Down: cud_.Append(out, m); break;
      case Vertical::Up1: for (int i = 0; i < m; ++i) out += caps_.cuu1; break;
      case Vertical::Up: cuu_.Append(out, m); break;
    }
  }
  curRow_ = row;
  curCol_ = col;
  curKnown_ = true;
  curWaits_ = false;
}

void FrameWriter::MoveCursor(int row, int col, std::string& out) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  MoveTo(row, col, out);
}

void FrameWriter::ResetPen(std::string& out) {
  if (penKnown_ && pen_ == Pen{}) return;
  out += caps_.sgr0;
  pen_ = Pen{};
  penKnown_ = true;
}

}  // namespace pc::terminal
