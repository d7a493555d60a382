// The frame writer against a terminal emulator (libvterm), on the real terminfo entries of the
// terminals people have: whatever it is asked to show, after whatever the terminal showed
// before, the emulator ends up showing exactly that, and the bytes never use the
// repeat-character capability.
#include "pc/terminal/frame_writer.h"

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pty_terminal.h"

namespace {

using pc::terminal::FrameWriter;
using pc::terminal::Pen;
using pc::terminal::TermCell;
using pc::terminal::TerminalCaps;

// The entry of a terminal type, as the host reads it.
TerminalCaps Load(const char* term) {
  TerminalCaps caps;
  EXPECT_TRUE(TerminalCaps::ForType(term, caps)) << term;
  return caps;
}

enum class Colours { Sixteen, Eight, None };

// What the emulator shows for a cell the writer was asked for (the alternate character set
// being DEC's line drawing).
e2e::Cell Expected(const TermCell& cell) {
  e2e::Cell c;
  c.text.assign(cell.text.data(), cell.size);
  if (cell.pen.acs) {
    switch (cell.text[0]) {
      case 'q': c.text = "\u2500"; break;
      case 'x': c.text = "\u2502"; break;
      case 'l': c.text = "\u250C"; break;
      case 'a': c.text = "\u2592"; break;
      default: break;
    }
  }
  c.fg = cell.pen.fg < 0 ? -1 : e2e::PcColorFromAnsi(cell.pen.fg);
  c.bg = cell.pen.bg < 0 ? -1 : e2e::PcColorFromAnsi(cell.pen.bg);
  c.bold = cell.pen.bold;
  c.blink = cell.pen.blink;
  c.underline = cell.pen.underline;
  c.reverse = cell.pen.reverse;
  if (c.reverse) std::swap(c.fg, c.bg);
  return c;
}

// Random pictures of the kind the host sends: runs of blanks in one colour, words, full blocks,
// line drawing, a few pens at a time.
class Pictures {
 public:
  Pictures(Colours colours, bool acs, unsigned seed) : colours_(colours), acs_(acs), random_(seed) {
    for (int i = 0; i < 6; ++i) pens_.push_back(RandomPen());
  }

  TermCell Cell() {
    static const char* const kGlyphs[] = {" ", " ", " ", " ", "\u00a0", "A", "b", "7", "\u2588", "\u2591", "\u2191"};
    TermCell cell;
    const bool line = acs_ && Pick(6) == 0;
    const std::string glyph = line ? std::string(1, "qxla"[Pick(4)]) : kGlyphs[Pick(11)];
    std::copy(glyph.begin(), glyph.end(), cell.text.begin());
    cell.size = static_cast<uint8_t>(glyph.size());
    cell.pen = pens_[Pick(pens_.size())];
    cell.pen.acs = line;
    if (colours_ != Colours::None) {
      // As the host marks them: a blank shows no foreground, a full block no background.
      const bool blank = glyph == " " || glyph == "\u00a0";
      cell.shows = blank ? pc::terminal::kShowsBackground
                   : glyph == "\u2588" ? pc::terminal::kShowsForeground
                                       : pc::terminal::kShowsAll;
    }
    return cell;
  }

  // The next picture: a few rectangles of the last one changed, runs of one cell or mixed;
  // the rows they touch are flagged in rowsChanged.
  void Change(std::vector<TermCell>& cells, int rows, int cols, std::vector<uint8_t>& rowsChanged) {
    rowsChanged.assign(static_cast<std::size_t>(rows), 0);
    if (Pick(8) == 0) pens_[Pick(pens_.size())] = RandomPen();
    const int rectangles = 1 + static_cast<int>(Pick(3));
    for (int k = 0; k < rectangles; ++k) {
      const int top = static_cast<int>(Pick(static_cast<std::size_t>(rows)));
      const int left = static_cast<int>(Pick(static_cast<std::size_t>(cols)));
      const int bottom = std::min(rows, top + 1 + static_cast<int>(Pick(static_cast<std::size_t>(rows))));
      const int right = std::min(cols, left + 1 + static_cast<int>(Pick(static_cast<std::size_t>(cols))));
      const bool run = Pick(2) == 0;
      const TermCell same = Cell();
      for (int r = top; r < bottom; ++r) {
        rowsChanged[static_cast<std::size_t>(r)] = 1;
        for (int c = left; c < right; ++c) cells[static_cast<std::size_t>(r * cols + c)] = run ? same : Cell();
      }
    }
  }

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  Pen RandomPen() {
    Pen pen;
    switch (colours_) {
      case Colours::Sixteen:
        pen.fg = static_cast<int16_t>(Pick(16));
        pen.bg = static_cast<int16_t>(Pick(16));
        pen.blink = Pick(4) == 0;
        break;
      case Colours::Eight:
        pen.fg = static_cast<int16_t>(Pick(8));
        pen.bg = static_cast<int16_t>(Pick(8));
        pen.bold = Pick(2) == 0;
        pen.blink = Pick(4) == 0;
        break;
      case Colours::None:
        pen.bold = Pick(3) == 0;
        pen.blink = Pick(5) == 0;
        pen.underline = Pick(4) == 0;
        pen.reverse = Pick(4) == 0;
        break;
    }
    return pen;
  }

  Colours colours_;
  bool acs_;
  std::mt19937 random_;
  std::vector<Pen> pens_;
};

struct Case {
  const char* term;
  Colours colours;
  bool acs;  // line drawing from the alternate character set, as in a locale without UTF-8
};

class FrameWriterOn : public ::testing::TestWithParam<Case> {};

void ExpectShows(const e2e::Emulator& emulator, const std::vector<TermCell>& cells, int rows, int cols,
                 const std::string& when) {
  int faults = 0;
  for (int r = 0; r < rows && faults < 3; ++r) {
    for (int c = 0; c < cols && faults < 3; ++c) {
      const e2e::Cell shown = emulator.CellAt(r, c);
      const e2e::Cell wanted = Expected(cells[static_cast<std::size_t>(r * cols + c)]);
      if (e2e::LookSame(shown, wanted)) continue;
      ++faults;
      ADD_FAILURE() << when << ": cell " << r << "," << c << " shows '" << shown.text << "' " << shown.fg << "/"
                    << shown.bg << (shown.bold ? " bold" : "") << (shown.blink ? " blink" : "")
                    << (shown.underline ? " underline" : "") << (shown.reverse ? " reverse" : "") << ", not '"
                    << wanted.text << "' " << wanted.fg << "/" << wanted.bg << (wanted.bold ? " bold" : "")
                    << (wanted.blink ? " blink" : "") << (wanted.underline ? " underline" : "")
                    << (wanted.reverse ? " reverse" : "");
    }
  }
}

TEST_P(FrameWriterOn, EveryPictureShowsAsAskedWithoutRepeatCharacter) {
  const Case param = GetParam();
  const TerminalCaps caps = Load(param.term);
  const std::regex repeat("\x1b\\[[0-9]*b");
  for (const auto& [rows, cols, frames] : {std::tuple{5, 13, 300}, std::tuple{25, 80, 60}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    FrameWriter writer(caps, param.acs);
    writer.Reset(rows, cols);
    e2e::Emulator emulator(rows, cols);
    Pictures pictures(param.colours, param.acs, static_cast<unsigned>(rows * 1000 + cols));
    std::vector<TermCell> cells(static_cast<std::size_t>(rows * cols));
    for (TermCell& cell : cells) cell = pictures.Cell();
    std::vector<uint8_t> rowsChanged;  // empty for the first frame: every row
    for (int frame = 0; frame < frames; ++frame) {
      std::string bytes;
      if (frame > 0 && pictures.Pick(20) == 0) writer.Reset(rows, cols);  // as after a resize
      // Only the rows changed are named, as the host names them (a Reset compares all anyway).
      writer.Compose(cells, bytes, rowsChanged);
      const int row = static_cast<int>(pictures.Pick(static_cast<std::size_t>(rows)));
      const int col = static_cast<int>(pictures.Pick(static_cast<std::size_t>(cols)));
      writer.MoveCursor(row, col, bytes);
      emulator.Write(bytes);
      ASSERT_FALSE(std::regex_search(bytes, repeat)) << "frame " << frame << ": " << testing::PrintToString(bytes);
      ExpectShows(emulator, cells, rows, cols, "frame " + std::to_string(frame));
      ASSERT_EQ(emulator.CursorRow(), row) << "frame " << frame;
      ASSERT_EQ(emulator.CursorCol(), col) << "frame " << frame;
      if (HasFailure()) return;
      pictures.Change(cells, rows, cols, rowsChanged);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameWriterOn,
                         ::testing::Values(Case{"xterm-256color", Colours::Sixteen, false},
                                           Case{"xterm-256color", Colours::None, true},
                                           Case{"xterm", Colours::Eight, true},
                                           Case{"screen-256color", Colours::Sixteen, true},
                                           Case{"tmux-256color", Colours::Sixteen, false},
                                           Case{"linux", Colours::Eight, true}, Case{"vt100", Colours::None, true},
                                           Case{"vt220", Colours::None, false}),
                         [](const auto& param) {
                           std::string name = std::string(param.param.term) +
                                              (param.param.colours == Colours::None ? "_mono" : "") +
                                              (param.param.acs ? "_acs" : "");
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// A change that does not show sends nothing: the foreground of blanks, the background of full
// blocks.
TEST(FrameWriter, ChangesThatDoNotShowSendNothing) {
  FrameWriter writer(Load("xterm-256color"));
  writer.Reset(2, 4);
  auto cell = [](const char* text, int fg, int bg, uint8_t shows) {
    TermCell c;
    c.size = static_cast<uint8_t>(std::string(text).size());
    std::copy(text, text + c.size, c.text.begin());
    c.pen.fg = static_cast<int16_t>(fg);
    c.pen.bg = static_cast<int16_t>(bg);
    c.shows = shows;
    return c;
  };
  using pc::terminal::kShowsAll;
  using pc::terminal::kShowsBackground;
  using pc::terminal::kShowsForeground;
  std::vector<TermCell> cells = {cell(" ", 7, 1, kShowsBackground), cell("\u2588", 2, 1, kShowsForeground),
                                 cell("A", 7, 1, kShowsAll), cell(" ", 7, 1, kShowsBackground),
                                 cell(" ", 15, 0, kShowsBackground), cell(" ", 15, 0, kShowsBackground),
                                 cell(" ", 15, 0, kShowsBackground), cell(" ", 15, 0, kShowsBackground)};
  std::string bytes;
  writer.Compose(cells, bytes);
  EXPECT_FALSE(bytes.empty());
  cells[0].pen.fg = 3;
  cells[1].pen.bg = 6;
  cells[5].pen.fg = 9;
  cells[5].pen.blink = true;
  bytes.clear();
  writer.Compose(cells, bytes);
  EXPECT_EQ(bytes, "");
  cells[2].pen.fg = 3;  // a letter's foreground shows
  writer.Compose(cells, bytes);
  EXPECT_NE(bytes.find('A'), std::string::npos);
}

// On a terminal that scrolls when its bottom-right cell is written (automatic margins without
// xenl), that cell is written with the margins off, or not at all where they cannot be.
TEST(FrameWriter, BottomRightCellNeverScrollsTheScreen) {
  TermCell x;
  x.text[0] = 'X';
  const std::vector<TermCell> cells(6, x);
  {
    TerminalCaps caps = Load("vt100");
    caps.xenl = false;
    FrameWriter writer(caps);
    writer.Reset(2, 3);
    std::string bytes;
    writer.Compose(cells, bytes);
    EXPECT_NE(bytes.find(caps.rmam + "X" + caps.smam), std::string::npos) << testing::PrintToString(bytes);
    EXPECT_EQ(bytes.find(caps.rmam), bytes.rfind(caps.rmam)) << "only around the last cell";
  }
  {
    const TerminalCaps caps = Load("ansi");
    ASSERT_TRUE(caps.am && !caps.xenl && caps.rmam.empty());
    FrameWriter writer(caps);
    writer.Reset(2, 3);
    std::string bytes;
    writer.Compose(cells, bytes);
    e2e::Emulator emulator(2, 3);
    emulator.Write(bytes);
    EXPECT_EQ(emulator.CellAt(1, 1).text, "X");
    EXPECT_EQ(emulator.CellAt(1, 2).text, " ") << "left as it was";
    bytes.clear();
    writer.Compose(cells, bytes);
    EXPECT_EQ(bytes, "") << "and not tried again";
  }
}

}  // namespace
