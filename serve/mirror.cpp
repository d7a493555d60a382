/*
 * Keeps a screen's contents in a libvterm emulator and renders them as one string of escape
 * sequences. Output bytes pass first to the emulator, which keeps cells, pen and cursor, and then
 * to a small parser, which keeps the modes; both must see the same bytes in the same order to
 * agree. Rendering reads the two back in a fixed order: modes off, screen choice, clear, cells,
 * pen, modes, cursor. libvterm is reached through a table of function pointers shared by the whole
 * process, which has to be filled before an emulator can be made. Where that fails, a mirror stays
 * empty and its calls do nothing harmful.
 */
#include "serve/mirror.h"

#include <dlfcn.h>
#include <vterm.h>

#include <string>

namespace serve {

// Replaces the whole object, the parser's state included, so the bytes that follow are read from
// Ground.
void ModeTracker::Reset() { *this = ModeTracker(); }

// Called once for each parameter of a private set or reset. Numbers without a case are dropped, so
// a sequence that mixes known and unknown modes still applies the known ones.
void ModeTracker::Private(int mode, bool on) {
  switch (mode) {
    case 1: cursorKeys_ = on; break;
    case 9: mouseX10_ = on; break;
    case 12: cursorBlink_ = on; break;
    case 25: cursorVisible_ = on; break;
    // The three ways to the alternate screen share one flag, so a reset by one of them also undoes
    // a set by another.
    case 47: case 1047: case 1049: alternate_ = on; break;
    case 1000: mouseButtons_ = on; break;
    case 1002: mouseDrag_ = on; break;
    case 1003: mouseAny_ = on; break;
    case 1004: focus_ = on; break;
    case 1006: mouseSgr_ = on; break;
    case 2004: paste_ = on; break;
    default: break;
  }
}

// A byte-wise state machine whose state lives in the members, which is how a sequence cut between
// two calls goes on where it stopped. In Ground only ESC matters; printed text and UTF-8 bytes
// pass unseen.
void ModeTracker::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Ground:
        if (c == 0x1b) state_ = State::Escape;
        break;
      case State::Escape:
        if (c == '[') {
          state_ = State::Csi;
          // Everything gathered for the previous sequence is cleared here, so a parameter left out
          // reads as 0.
          private_ = space_ = other_ = bang_ = false;
          count_ = 0;
          for (int& p : params_) p = 0;
        } else if (c == '=') {
          keypad_ = true;
          state_ = State::Ground;
        } else if (c == '>') {
          keypad_ = false;
          state_ = State::Ground;
        } else if (c == 'c') {
          // Needs no change of state_ of its own: Reset() puts it back to Ground along with the
          // modes.
          Reset();
        } else if (c != 0x1b) {
          // Any other escape is let go after one byte. A repeated ESC is the exception: it stays
          // in Escape, as it may begin a sequence itself.
          state_ = State::Ground;
        }
        break;
      case State::Csi:
        if (c >= '0' && c <= '9') {
          if (count_ == 0) count_ = 1;
          int& p = params_[count_ - 1];
          // The bound keeps a long run of digits from overflowing the int: the largest value
          // reached is 99999 * 10 + 9 = 999999, and further digits are dropped. "1049" builds up
          // as 1, 10, 104, 1049.
          if (p < 100000) p = p * 10 + (c - '0');
        } else if (c == ';') {
          if (count_ == 0) count_ = 1;
          if (count_ < static_cast<int>(std::size(params_))) {
            ++count_;
          } else {
            other_ = true;  // more parameters than any mode of ours takes
          }
        } else if (c == '?' && count_ == 0 && !private_) {
          // Counts as the private prefix only in front of the first parameter; a later or second
          // '?' falls through to the range below and marks the sequence as foreign.
          private_ = true;
        } else if (c == ' ') {
          space_ = true;
        } else if (c == '!') {
          bang_ = true;
        } else if (c >= 0x20 && c <= 0x3f) {
          other_ = true;  // another prefix or intermediate: a sequence none of ours is
        } else if (c >= 0x40 && c <= 0x7e) {
          // A final byte ends the sequence whether or not it is one that is followed, so the state
          // is set before the checks that may leave early.
          state_ = State::Ground;
          if (other_) break;
          if (private_ && !space_ && !bang_ && (c == 'h' || c == 'l')) {
            // One sequence may carry several modes: after "?1000;1006h", count_ is 2 and both are
            // switched on.
            for (int i = 0; i < count_; ++i) Private(params_[i], c == 'h');
          } else if (!private_ && space_ && !bang_ && c == 'q') {
            // Without a parameter params_[0] is still 0, which stands for the terminal's own
            // shape.
            cursorShape_ = params_[0];
          } else if (!private_ && bang_ && c == 'p') {
            // A soft reset: the cursor shown, the keys as they were at the start.
            cursorVisible_ = true;
            cursorKeys_ = keypad_ = false;
          }
        } else if (c == 0x1b) {
          // An ESC inside an unfinished sequence abandons it and begins a new one. Other control
          // bytes are ignored here and leave the sequence open.
          state_ = State::Escape;
        } else if (c == 0x18 || c == 0x1a) {
          state_ = State::Ground;  // cancelled
        }
        break;
    }
  }
}

// Whichever of the three modes the program used, the switch goes out as 1049.
std::string ModeTracker::ScreenMode() const { return alternate_ ? "\x1b[?1049h" : ""; }

// Names only what differs from a terminal with these modes off, so the caller has to turn them off
// first, as FullScreen() does. The cursor's visibility is left out because FullScreen() settles it
// at the very end.
std::string ModeTracker::Modes() const {
  std::string out;
  auto on = [&](bool set, const char* sequence) {
    if (set) out += sequence;
  };
  on(cursorKeys_, "\x1b[?1h");
  on(keypad_, "\x1b=");
  on(mouseX10_, "\x1b[?9h");
  on(mouseButtons_, "\x1b[?1000h");
  on(mouseDrag_, "\x1b[?1002h");
  on(mouseAny_, "\x1b[?1003h");
  on(mouseSgr_, "\x1b[?1006h");
  on(focus_, "\x1b[?1004h");
  on(paste_, "\x1b[?2004h");
  on(cursorBlink_, "\x1b[?12h");
  if (cursorShape_ != 0) out += "\x1b[" + std::to_string(cursorShape_) + " q";
  return out;
}

namespace {

// Encodes one code point in one to four bytes; a value of 0x110000 or more adds nothing. U+20AC
// takes the three-byte branch: 0xe0 | 2, 0x80 | 2, 0x80 | 0x2c, giving e2 82 ac.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// A colour as SGR parameters: the sixteen by their own codes, the rest of the 256 by index,
// anything else as RGB.
void AppendColour(std::string& out, const VTermColor& colour, bool foreground) {
  // A default colour needs no parameter, because Pen() starts with 0, which has already restored
  // it.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return;
  const int base = foreground ? 30 : 40;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int index = colour.indexed.idx;
    if (index < 8) {
      out += ";" + std::to_string(base + index);
    } else if (index < 16) {
      // The bright eight: index 9 as a foreground gives 30 + 60 + 9 - 8 = 91, as a background 101.
      out += ";" + std::to_string(base + 60 + index - 8);
    } else {
      out += ";" + std::to_string(base + 8) + ";5;" + std::to_string(index);
    }
  } else {
    out += ";" + std::to_string(base + 8) + ";2;" + std::to_string(colour.rgb.red) + ";" +
           std::to_string(colour.rgb.green) + ";" + std::to_string(colour.rgb.blue);
  }
}

// The attributes of a cell, or of the program's pen.
struct PenState {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false, conceal = false;
  int underline = 0;
  VTermColor fg{}, bg{};
};

PenState PenOf(const VTermScreenCell& cell) {
  PenState pen;
  pen.bold = cell.attrs.bold;
  pen.italic = cell.attrs.italic;
  pen.blink = cell.attrs.blink;
  pen.reverse = cell.attrs.reverse;
  pen.strike = cell.attrs.strike;
  pen.underline = cell.attrs.underline;
  pen.fg = cell.fg;
  pen.bg = cell.bg;
  return pen;
}

// Begins with a full reset, so the result describes the pen completely and does not depend on what
// was set before. That also lets FullScreen() compare two pens by comparing their strings.
std::string Pen(const PenState& pen) {
  std::string out = "\x1b[0";
  if (pen.bold) out += ";1";
  if (pen.italic) out += ";3";
  if (pen.underline == 1) out += ";4";
  if (pen.underline == 2) out += ";21";
  if (pen.blink) out += ";5";
  if (pen.reverse) out += ";7";
  if (pen.strike) out += ";9";
  AppendColour(out, pen.fg, true);
  AppendColour(out, pen.bg, false);
  return out + "m";
}

void Discard(const char*, size_t, void*) {}  // the emulator's answers to the program's queries

// libvterm, loaded by its soname when the server starts (the server's only user of it): the
// presentation on a terminal maps none of it.
struct Vterm {
// The one list of the functions used. It is expanded twice, into the members here and into the
// lookups in LoadMirrorLibrary(), so a function added to it is both declared and loaded.
#define LANTERN_VTERM_CALLS(X)                                                                      \
  X(vterm_new) X(vterm_free) X(vterm_set_utf8) X(vterm_output_set_callback) X(vterm_obtain_screen) \
  X(vterm_screen_enable_altscreen) X(vterm_screen_reset) X(vterm_input_write) X(vterm_set_size)    \
  X(vterm_screen_get_cell) X(vterm_obtain_state) X(vterm_state_get_penattr) X(vterm_state_get_cursorpos)
// decltype takes the type from libvterm's header without using the function, so no link to the
// library is needed.
#define LANTERN_VTERM_MEMBER(name) decltype(&::name) name = nullptr;
  LANTERN_VTERM_CALLS(LANTERN_VTERM_MEMBER)
#undef LANTERN_VTERM_MEMBER
};

Vterm gVterm;
// Set only once every pointer in gVterm has been found; a partly filled table is never taken for a
// loaded one.
bool gVtermLoaded = false;

}  // namespace

bool LoadMirrorLibrary(std::string& error) {
  if (gVtermLoaded) return true;
  // RTLD_NOW makes unresolved symbols fail here and not at a first call. The handle stays open
  // after success, as the pointers lead into the library.
  void* lib = dlopen(LANTERN_VTERM_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    error = std::string("the screen mirror's library is missing (") + dlerror() + ")";
    return false;
  }
// Expanded once per function; its return leaves LoadMirrorLibrary() at the first name not found,
// with that name in the error.
#define LANTERN_VTERM_LOAD(name)                                                       \
  gVterm.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));              \
  if (gVterm.name == nullptr) {                                                        \
    error = "the screen mirror's library " LANTERN_VTERM_SONAME " lacks " #name;       \
    return false;                                                                      \
  }
  LANTERN_VTERM_CALLS(LANTERN_VTERM_LOAD)
#undef LANTERN_VTERM_LOAD
  gVtermLoaded = true;
  return true;
}

namespace {

}  // namespace

Mirror::Mirror(int cols, int rows) : cols_(cols), rows_(rows) {
  if (!gVtermLoaded) {
    std::string ignored;
    if (!LoadMirrorLibrary(ignored)) return;  // the server has said so at its start
  }
  // libvterm takes the rows first, the reverse of this class's order; the same holds in Resize().
  vt_ = gVterm.vterm_new(rows, cols);
  gVterm.vterm_set_utf8(vt_, 1);
  gVterm.vterm_output_set_callback(vt_, Discard, nullptr);
  screen_ = gVterm.vterm_obtain_screen(vt_);
  // One buffer only: the program draws its whole screen on the alternate one, and what it
  // left on the other is of no use to a follower. Half the memory.
  gVterm.vterm_screen_enable_altscreen(screen_, 0);
  // A hard reset, which libvterm expects before the screen is first used.
  gVterm.vterm_screen_reset(screen_, 1);
}

Mirror::~Mirror() {
  if (vt_ != nullptr) gVterm.vterm_free(vt_);
}

// Without an emulator the modes are not followed either, so modes() keeps its initial values.
void Mirror::Feed(std::string_view bytes) {
  if (bytes.empty() || vt_ == nullptr) return;
  gVterm.vterm_input_write(vt_, bytes.data(), bytes.size());
  modes_.Feed(bytes);
}

// The size is recorded even without an emulator, so cols() and rows() stay right.
void Mirror::Resize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  if (vt_ != nullptr) gVterm.vterm_set_size(vt_, rows, cols);
}

std::string Mirror::FullScreen() const {
  if (vt_ == nullptr) return {};
  std::string out;
  // A first guess to spare reallocations, not a limit: 80 by 24 reserves 80 * 24 * 4 + 512 = 8192
  // bytes.
  out.reserve(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_) * 4 + 512);
  // Whatever the terminal had on: off, so that only the program's modes hold.
  out += "\x1b[0m\x1b[?25l\x1b[?1049l\x1b[r\x1b[?6l\x1b[?7h\x1b[?1l\x1b>\x1b[?9l\x1b[?1000l\x1b[?1002l"
         "\x1b[?1003l\x1b[?1006l\x1b[?1004l\x1b[?2004l\x1b[?12l\x1b[0 q";
  // Must come before the clear and the cells, which would otherwise land on the other screen.
  out += modes_.ScreenMode();
  out += "\x1b[H\x1b[2J";
  // Empty at first, which no result of Pen() equals, so the first cell written always sends its
  // pen. After that a pen goes out only where it changes.
  std::string pen;
  for (int row = 0; row < rows_; ++row) {
    // Each row is placed by number, so the drawing does not rely on the receiving terminal's
    // wrapping at the last column.
    out += "\x1b[" + std::to_string(row + 1) + "H";
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell cell{};
      if (!gVterm.vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) continue;
      if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // the right half of a wide one
      std::string cellPen = Pen(PenOf(cell));
      if (cellPen != pen) {
        out += cellPen;
        pen = std::move(cellPen);
      }
      if (cell.chars[0] == 0) {
        // An empty cell is still written, as it may have a background colour and the next cell
        // must land one column further.
        out += ' ';
      } else {
        // A cell may hold a base character and combining ones; the list ends at a zero or at the
        // array's full length.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(out, cell.chars[i]);
      }
      // A wide character has moved the terminal's cursor two columns, so the column it covers is
      // passed over.
      if (cell.width == 2) ++col;
    }
  }
  // The program's pen as it left it: it writes only what changes from it.
  VTermState* state = gVterm.vterm_obtain_state(vt_);
  PenState current;
  VTermValue value{};
  // Reads through the shared value; an attribute the emulator does not report counts as off.
  auto flag = [&](VTermAttr attr) { return gVterm.vterm_state_get_penattr(state, attr, &value) != 0 && value.boolean != 0; };
  current.bold = flag(VTERM_ATTR_BOLD);
  current.italic = flag(VTERM_ATTR_ITALIC);
  current.blink = flag(VTERM_ATTR_BLINK);
  current.reverse = flag(VTERM_ATTR_REVERSE);
  current.strike = flag(VTERM_ATTR_STRIKE);
  if (gVterm.vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value)) current.underline = value.number;
  if (gVterm.vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value)) current.fg = value.color;
  if (gVterm.vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value)) current.bg = value.color;
  out += Pen(current);
  out += modes_.Modes();
  VTermPos cursor{};
  // Read last because drawing the cells has moved the receiving cursor. libvterm counts from 0 and
  // the sequence from 1: row 4, column 9 becomes "5;10H".
  gVterm.vterm_state_get_cursorpos(state, &cursor);
  out += "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
  // The cursor was hidden in the opening sequence, so it appears only now, in its final place.
  if (modes_.cursorVisible()) out += "\x1b[?25h";
  return out;
}

}  // namespace serve
