// The mirror of a session's screen: what the program wrote, given to a fresh terminal as one
// full-screen message, shows the same cells, cursor and pen as the program's own stream did;
// and the modes the program turned on are followed through sequences split anywhere.
#include "serve/mirror.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

namespace {

using serve::Mirror;
using serve::ModeTracker;

// A terminal as the page's would be: fed bytes, read cell by cell.
class Screen {
 public:
  Screen(int cols, int rows) : cols_(cols), rows_(rows), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Every cell as text, colours and attributes; a blank's foreground shows nowhere.
  std::vector<std::string> Cells() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows_; ++row) {
      for (int col = 0; col < cols_; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        const uint32_t ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];  // never written, or a space
        const bool blank = ch == ' ';
        std::string s = std::to_string(row) + "," + std::to_string(col) + ":" + std::to_string(ch) +
                        " bg" + Colour(cell.bg) + " rev" + std::to_string(cell.attrs.reverse);
        if (!blank) s += " fg" + Colour(cell.fg) + " b" + std::to_string(cell.attrs.bold) + " u" +
                         std::to_string(cell.attrs.underline);
        out.push_back(s);
      }
    }
    return out;
  }
  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }

 private:
  static std::string Colour(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
    if (VTERM_COLOR_IS_INDEXED(&c)) return "#" + std::to_string(c.indexed.idx);
    return std::to_string(c.rgb.red) + "/" + std::to_string(c.rgb.green) + "/" + std::to_string(c.rgb.blue);
  }
  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// The first cell where two screens differ, or "" where none does.
std::string Difference(const Screen& a, const Screen& b) {
  const std::vector<std::string> x = a.Cells(), y = b.Cells();
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i] != y[i]) return x[i] + " against " + y[i];
  }
  return x.size() == y.size() ? "" : "a different size";
}

// A program's stream in pieces: colours of every kind, attributes, box drawing, erases with a
// background, a move of the cursor, and the pen left red on blue for what comes next.
const std::vector<std::string> kStream = {
    "\x1b[?1049h\x1b[H\x1b[2J",
    "\x1b[0;97;44m\xe2\x96\x91\xe2\x96\x91 TITLE \x1b[K",
    "\x1b[3;5H\x1b[1;33;40mbold yellow\x1b[0;7m inverse \x1b[0;4munder",
    "\x1b[5;1H\x1b[38;5;208;48;5;17morange\x1b[38;2;10;20;30;48;2;200;100;50mrgb",
    "\x1b[10;10H\x1b[0;92;41m\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\x1b[2X",
    "\x1b[25;80H\x1b[0;30;46mZ\x1b[12;40H\x1b[0;31;44m",
};

TEST(Mirror, AFreshTerminalGivenTheFullScreenShowsWhatTheStreamShowsAndGoesOnFromThere) {
  for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
    Mirror mirror(cols, rows);
    Screen direct(cols, rows);
    for (const std::string& piece : kStream) {
      mirror.Feed(piece);
      direct.Feed(piece);
    }
    Screen joined(cols, rows);
    joined.Feed("\x1b[1;32mleft over from before\x1b[?1000h");  // a page's screen is not blank
    joined.Feed(mirror.FullScreen());
    EXPECT_EQ(Difference(joined, direct), "") << cols;
    EXPECT_EQ(joined.Cursor(), direct.Cursor());
    // The program writes on with the pen it left, and both show it the same.
    const std::string more = "next\x1b[1;1Hx\x1b[K";
    direct.Feed(more);
    joined.Feed(more);
    EXPECT_EQ(Difference(joined, direct), "") << cols;
  }
}

TEST(Mirror, AResizeKeepsTheFullScreenAtTheNewSize) {
  Mirror mirror(80, 25);
  mirror.Feed("\x1b[Hhello");
  mirror.Resize(90, 28);
  mirror.Feed("\x1b[28;90H\x1b[0;35m!");
  Screen direct(90, 28);
  direct.Feed("\x1b[Hhello\x1b[28;90H\x1b[0;35m!");
  Screen joined(90, 28);
  joined.Feed(mirror.FullScreen());
  EXPECT_EQ(Difference(joined, direct), "");
}

struct ModeCase {
  const char* stream;
  bool mouse, paste, cursorVisible, keypad, cursorKeys;
  int shape;
  const char* modes;  // what the full screen turns on after the cells
};

TEST(ModeTracker, FollowsTheModesTheProgramTurnsOnWhereverItsWritesSplitThem) {
  const ModeCase cases[] = {
      {"", false, false, true, false, false, 0, ""},
      {"\x1b[?1h\x1b=\x1b[?1000;1006h\x1b[?2004h\x1b[?25l", true, true, false, true, true, 0,
       "\x1b[?1h\x1b=\x1b[?1000h\x1b[?1006h\x1b[?2004h"},
      {"\x1b[?1000h\x1b[?1000l\x1b>\x1b[?25h", false, false, true, false, false, 0, ""},
      {"\x1b[?2004h\x1b[4 q", false, true, true, false, false, 4, "\x1b[?2004h\x1b[4 q"},
      // A reset forgets everything; a soft reset the cursor and the keys.
      {"\x1b[?1003h\x1b[?2004h\x1b" "c", false, false, true, false, false, 0, ""},
      {"\x1b[?1h\x1b=\x1b[?25l\x1b[!p", false, false, true, false, false, 0, ""},
      // Not ours: an SGR with a private-looking parameter, a DEC request, text with '[' in it.
      {"[?1000h\x1b[>1h\x1b[?1000$p\x1b[1000h", false, false, true, false, false, 0, ""},
  };
  for (const ModeCase& c : cases) {
    const std::string stream = c.stream;
    // Whole, and one byte at a time.
    for (const bool split : {false, true}) {
      ModeTracker modes;
      if (split) {
        for (const char ch : stream) modes.Feed(std::string(1, ch));
      } else {
        modes.Feed(stream);
      }
      EXPECT_EQ(modes.mouse(), c.mouse) << stream;
      EXPECT_EQ(modes.bracketedPaste(), c.paste) << stream;
      EXPECT_EQ(modes.cursorVisible(), c.cursorVisible) << stream;
      EXPECT_EQ(modes.keypad(), c.keypad) << stream;
      EXPECT_EQ(modes.cursorKeys(), c.cursorKeys) << stream;
      EXPECT_EQ(modes.cursorShape(), c.shape) << stream;
      EXPECT_EQ(modes.Modes(), c.modes) << stream;
    }
  }
}

}  // namespace
