/*
 * Feeds bytes to libvterm and reads its state back as a Screen for the byte floor. The constructor
 * sets up and resets the emulator before anything is fed; Feed then both advances it and keeps the
 * bytes, and Now copies out cells, cursor and pen. Whether the cursor shows comes by callback
 * instead, and whether it waits to wrap is found by replaying the kept bytes.
 */
#include "tests/bench/shadow_terminal.h"

#include <vterm.h>

#include <string>

#include "pc/codepage437.h"

namespace bench {
namespace {

// The default is tested first, because libvterm keeps an actual colour in a default one too. An
// RGB of 12 34 56 in hex becomes 0x1123456, above the colour numbers 0-255.
Colour ColourOf(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return kRgb | static_cast<Colour>(c.rgb.red) << 16 | static_cast<Colour>(c.rgb.green) << 8 | c.rgb.blue;
}

void Discard(const char*, size_t, void*) {}

}  // namespace

// Kept out of the unnamed namespace, since the header's friend declaration is for
// bench::ShadowCallbacks; inside it this would be another type, without access to cursorVisible_.
struct ShadowCallbacks {
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<ShadowTerminal*>(user)->cursorVisible_ = value->boolean != 0;
    return 1;
  }
};

namespace {

// The emulator set up as the tests' terminal is; `user` hears whether the cursor shows.
VTermScreen* SetUp(VTerm* vt, ShadowTerminal* user) {
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, Discard, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  // Static because libvterm keeps the pointer and does not copy the table.
  static const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, ShadowCallbacks::TermProp,
                                                  nullptr, nullptr, nullptr, nullptr};
  if (user != nullptr) vterm_screen_set_callbacks(screen, &kCallbacks, user);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  return screen;
}

}  // namespace

ShadowTerminal::ShadowTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
  screen_ = SetUp(vt_, this);
}

ShadowTerminal::~ShadowTerminal() { vterm_free(vt_); }

void ShadowTerminal::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  vterm_input_write(vt_, bytes.data(), bytes.size());
  fed_ += bytes;
}

Screen ShadowTerminal::Now() const {
  Screen s;
  s.rows = rows_;
  s.cols = cols_;
  s.cells.resize(static_cast<std::size_t>(rows_ * cols_));
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell raw{};
      Cell& cell = s.cells[static_cast<std::size_t>(r * cols_ + c)];
      if (vterm_screen_get_cell(screen_, VTermPos{r, c}, &raw) == 0) continue;
      // An erased or never written cell has no characters and keeps the default blank, so it reads
      // as a written space does.
      if (raw.chars[0] != 0) {
        cell.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) cell.text += pc::EncodeUtf8(static_cast<char32_t>(raw.chars[i]));
      }
      cell.pen.fg = ColourOf(raw.fg, true);
      cell.pen.bg = ColourOf(raw.bg, false);
      cell.pen.bold = raw.attrs.bold != 0;
      cell.pen.blink = raw.attrs.blink != 0;
      cell.pen.underline = raw.attrs.underline != 0;
      cell.pen.reverse = raw.attrs.reverse != 0;
    }
  }
  VTermState* state = vterm_obtain_state(vt_);
  VTermPos pos;
  vterm_state_get_cursorpos(state, &pos);
  s.cursorRow = pos.row;
  s.cursorCol = pos.col;
  if (pos.col == cols_ - 1) {
    // libvterm does not tell whether the cursor waits to wrap; a copy fed the same bytes and
    // one glyph more does: waiting, the glyph goes to the next row.
    VTerm* probe = vterm_new(rows_, cols_);
    SetUp(probe, nullptr);
    vterm_input_write(probe, fed_.data(), fed_.size());
    vterm_input_write(probe, "x", 1);
    VTermPos after;
    vterm_state_get_cursorpos(vterm_obtain_state(probe), &after);
    // With 20 columns, a waiting cursor puts x in column 0 and ends in column 1; otherwise x fills
    // column 19 and the cursor stays there.
    s.cursorWaits = after.col != cols_ - 1;
    vterm_free(probe);
  }
  s.cursorVisible = cursorVisible_;
  VTermValue v;
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
  s.pen.bold = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
  s.pen.blink = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
  // An underline in libvterm is a number for its style, so any style but 0 counts as underlined.
  s.pen.underline = v.number != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
  s.pen.reverse = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  s.pen.fg = ColourOf(v.color, true);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  s.pen.bg = ColourOf(v.color, false);
  return s;
}

}  // namespace bench
