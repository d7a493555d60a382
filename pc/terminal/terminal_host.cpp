#include "pc/terminal/terminal_host.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "pc/codepage437.h"

namespace pc::terminal {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

void Push(Machine& machine, const std::optional<PcKey>& key) {
  if (key) machine.PushKey(key->ch, key->scan);
}

// The tour's clock: steady, unlike the time of day the machine's ticks follow.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// One character or key code, as wget_wch reads it, except for bytes that start no character
// of the locale: wget_wch goes on reading after such a byte and then drops everything it read
// (keys, Esc sequences, Enter), and it drops the first bytes of a character whose bytes arrive
// apart. Here a bad byte is dropped alone and what followed it goes back to the queue; a
// character cut short waits a moment for the rest.
int ReadChar(wint_t* wc) {
  for (;;) {
    const int first = wgetch(stdscr);
    if (first == ERR) return ERR;
    if (first >= KEY_MIN) {
      *wc = static_cast<wint_t>(first);
      return KEY_CODE_YES;
    }
    char bytes[MB_LEN_MAX];
    int count = 0;
    bytes[count++] = static_cast<char>(first);
    const int delay = wgetdelay(stdscr);
    bool waited = false;
    for (;;) {
      std::mbstate_t state{};
      wchar_t decoded = 0;
      const std::size_t used = std::mbrtowc(&decoded, bytes, static_cast<std::size_t>(count), &state);
      if (used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2)) {
        if (waited) wtimeout(stdscr, delay);
        *wc = static_cast<wint_t>(decoded);
        return OK;
      }
      int next = ERR;
      if (used == static_cast<std::size_t>(-2) && count < MB_LEN_MAX) {
        if (!waited) {
          wtimeout(stdscr, std::max(delay, 25));
          waited = true;
        }
        next = wgetch(stdscr);
        if (next != ERR && next < KEY_MIN) {
          bytes[count++] = static_cast<char>(next);
          continue;
        }
      }
      // Not a character: its first byte goes, the rest is read again.
      if (waited) wtimeout(stdscr, delay);
      if (next != ERR) ungetch(next);
      for (int k = count - 1; k >= 1; --k) ungetch(static_cast<unsigned char>(bytes[k]));
      break;
    }
  }
}

// ncurses hands out the entry's mouse string (kmous) as KEY_MOUSE; the SGR form ends in '<'.
bool KmousIsSgr() {
  const char* kmous = tigetstr("kmous");
  if (kmous == nullptr || kmous == reinterpret_cast<const char*>(-1) || *kmous == '\0') return false;
  return kmous[std::strlen(kmous) - 1] == '<';
}

}  // namespace

TerminalHost::TerminalHost(TerminalSession& session, bool mute)
    : session_(session), mute_(mute), keys_(KeyMap::ForCurrentTerminal()), kmousIsSgr_(KmousIsSgr()) {
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    if (cp < 0x80) {
      encodable_[static_cast<std::size_t>(ch)] = cp >= 0x20 && cp < 0x7F;
      continue;
    }
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    encodable_[static_cast<std::size_t>(ch)] =
        std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state) != static_cast<std::size_t>(-1);
  }
}

// --- the screen ---

void TerminalHost::Present(const Display& display) { Paint(display.cells, display, false); }

void TerminalHost::Paint(const uint8_t* cells, const Display& display, bool force) {
  const int rows = display.rows;
  const auto size = static_cast<std::size_t>(rows) * 160;
  const int termRows = LINES;
  const int termCols = COLS;
  bool full = force || !valid_ || rows != state_.rows || termRows != termRows_ || termCols != termCols_ ||
              display.blink != state_.blink || display.monochrome != state_.monochrome ||
              display.border != state_.border;
  if (cells_.size() != size) {
    cells_.assign(size, 0);
    full = true;
  }
  const int prevRow = state_.cursorRow;
  const int prevCol = state_.cursorCol;
  state_ = display;
  state_.cells = nullptr;
  termRows_ = termRows;
  termCols_ = termCols;
  valid_ = true;

  if (termRows < rows || termCols < 80) {
    std::memmove(cells_.data(), cells, size);
    if (full) ShowNotice(termRows, termCols, rows);
    return;
  }
  const int top = (termRows - rows) / 2;
  const int left = (termCols - 80) / 2;
  bool changed = full;
  if (full) PaintBorder(display, top, left);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 80; ++c) {
      const auto i = static_cast<std::size_t>((r * 80 + c) * 2);
      if (!full && cells_[i] == cells[i] && cells_[i + 1] == cells[i + 1]) continue;
      cells_[i] = cells[i];
      cells_[i + 1] = cells[i + 1];
      PutCell(top + r, left + c, cells[i], cells[i + 1], display);
      changed = true;
    }
  }

  const bool onScreen = display.cursorRow >= 0 && display.cursorRow < rows && display.cursorCol >= 0 &&
                        display.cursorCol < 80;
  const CursorLook look =
      onScreen ? CursorLookOf(display.cursorShape, display.cursorHidden, display.monochrome) : CursorLook::Hidden;
  const int y = top + display.cursorRow;
  const int x = left + display.cursorCol;
  const bool moved = look != CursorLook::Hidden &&
                     (full || display.cursorRow != prevRow || display.cursorCol != prevCol || cursor_ == CursorLook::Hidden);
  // Hide before the update and show after it, so the cursor never flashes at a stale place.
  if (look == CursorLook::Hidden) session_.SetCursor(look);
  if (changed || moved) {
    if (look == CursorLook::Hidden) {
      leaveok(stdscr, TRUE);
    } else {
      leaveok(stdscr, FALSE);
      wmove(stdscr, y, x);
    }
    wnoutrefresh(stdscr);
    doupdate();
  }
  if (look != CursorLook::Hidden) session_.SetCursor(look);
  cursor_ = look;
}

void TerminalHost::ShowNotice(int termRows, int termCols, int rows) {
  const std::string text = "Terminal too small: 80 x " + std::to_string(rows) + " needed, " +
                           std::to_string(termCols) + " x " + std::to_string(termRows) + " found.";
  session_.SetCursor(CursorLook::Hidden);
  cursor_ = CursorLook::Hidden;
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, text.c_str(), termCols);
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalHost::PaintBorder(const Display& display, int top, int left) {
  const ColorDepth depth = session_.depth();
  const CellLook look = BorderLook(display.border, display.monochrome, depth);
  const short pair = look.fg >= 0 ? PairFor(look.fg, look.bg) : 0;
  const wchar_t blank[2] = {L' ', 0};
  cchar_t cell;
  setcchar(&cell, blank, A_NORMAL, pair, nullptr);
  for (int y = 0; y < termRows_; ++y) {
    const bool inside = y >= top && y < top + display.rows;
    for (int x = 0; x < termCols_; ++x) {
      if (inside && x >= left && x < left + 80) {
        x = left + 79;
        continue;
      }
      mvwadd_wch(stdscr, y, x, &cell);
    }
  }
}

void TerminalHost::PutCell(int y, int x, uint8_t ch, uint8_t attr, const Display& display) {
  const CellLook look = LookOf(attr, display.blink, display.monochrome, session_.depth());
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.blink) attrs |= A_BLINK;
  if (look.underline) attrs |= A_UNDERLINE;
  if (look.reverse) attrs |= A_REVERSE;
  wchar_t glyph[2] = {L' ', 0};
  if (!look.invisible) {
    if (session_.utf8() || encodable_[ch]) {
      glyph[0] = static_cast<wchar_t>(Cp437ToUnicode(ch));
    } else {
      const Fallback fallback = FallbackGlyph(ch);
      if (fallback.acs != 0) {
        glyph[0] = static_cast<wchar_t>(fallback.acs);
        attrs |= A_ALTCHARSET;
      } else {
        glyph[0] = static_cast<wchar_t>(fallback.ascii);
      }
    }
  }
  const short pair = look.fg >= 0 ? PairFor(look.fg, look.bg) : 0;
  cchar_t cell;
  setcchar(&cell, glyph, attrs, pair, nullptr);
  mvwadd_wch(stdscr, y, x, &cell);
}

short TerminalHost::PairFor(int fg, int bg) {
  if (fg == 7 && bg == 0 && !session_.pairZeroIsDefault()) return 0;  // ncurses' white on black
  const auto key = static_cast<std::size_t>((fg & 15) * 16 + (bg & 15));
  if (pairs_[key] != 0) return pairs_[key];
  if (nextPair_ < COLOR_PAIRS && nextPair_ < SHRT_MAX &&
      init_pair(static_cast<short>(nextPair_), static_cast<short>(fg), static_cast<short>(bg)) == OK) {
    pairs_[key] = static_cast<short>(nextPair_++);
    return pairs_[key];
  }
  // Out of pairs: one with the same background keeps the blanks.
  for (std::size_t f = 0; f < 16; ++f) {
    if (pairs_[f * 16 + (key & 15)] != 0) return pairs_[f * 16 + (key & 15)];
  }
  for (short pair : pairs_) {
    if (pair != 0) return pair;
  }
  return 0;
}

void TerminalHost::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  // The terminal may have reflowed or cleared what it showed: everything is sent again.
  clearok(curscr, TRUE);
  if (valid_) Paint(cells_.data(), state_, true);
}

// --- keys, time and sound ---

void TerminalHost::ServiceSignals(Machine& machine) {
  session_.DrainWake();
  if (const int sig = session_.TakeTermination()) machine.Halt(128 + sig);
  if (session_.TakeResize()) Resize();
}

void TerminalHost::StartTour(const TourScript& script, int seconds) {
  tour_ = std::make_unique<Tour>(script, seconds, SteadyMs());
}

void TerminalHost::WaitForKeys(Machine& machine, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    ServiceSignals(machine);
    if (DrainKeys(machine)) {
      if (tour_) tour_->UserActed(SteadyMs());
      return;
    }
    if (tour_) {
      tour_->Idle(machine, SteadyMs());
      if (machine.KeysBuffered() != 0) return;
    }
    int timeout = ms < 0 ? -1 : MillisecondsLeft(deadline);
    if (timeout == 0) return;
    if (tour_) {
      // Awake when the tour has its next keys to type.
      const uint64_t now = SteadyMs(), next = tour_->NextAction();
      const int due = next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, INT_MAX));
      timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, timeout) > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal has gone away: end as a hang-up would.
      machine.Halt(128 + SIGHUP);
    }
  }
}

bool TerminalHost::DrainKeys(Machine& machine) {
  bool any = false;
  mouseActed_ = false;
  for (;;) {
    wint_t wc = 0;
    const int status = ReadChar(&wc);
    if (status == ERR) break;
    const std::size_t before = machine.KeysBuffered();
    if (status == KEY_CODE_YES && wc == KEY_MOUSE) {
      ReadMouseReport(machine, kmousIsSgr_);
    } else if (status == KEY_CODE_YES) {
      Push(machine, keys_.Map(true, static_cast<uint32_t>(wc)));
    } else if (wc == keys::kEsc) {
      Escape(machine);
    } else {
      Push(machine, MapChar(static_cast<char32_t>(wc)));
    }
    any = any || machine.KeysBuffered() != before;
  }
  return any || mouseActed_;
}

bool TerminalHost::ReadMouseReport(Machine& machine, bool sgr) {
  // The report's bytes come in one write: a short wait is enough for the rest.
  wtimeout(stdscr, 25);
  std::optional<MouseReport> report;
  if (sgr) {
    std::string params;
    wint_t wc = 0;
    int got = OK;
    while (params.size() < 32 && (got = ReadChar(&wc)) == OK && ((wc >= '0' && wc <= '9') || wc == ';')) {
      params += static_cast<char>(wc);
    }
    if (got == OK) report = ParseSgrMouse(params, static_cast<char>(wc));
  } else {
    std::array<wint_t, 3> bytes{};
    bool whole = true;
    for (wint_t& b : bytes) whole = whole && ReadChar(&b) == OK;
    if (whole && bytes[0] >= 32 && bytes[1] > 32 && bytes[2] > 32 && bytes[1] < 256 && bytes[2] < 256) {
      report = ParseX10Mouse(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
                             static_cast<unsigned char>(bytes[2]));
    }
  }
  nodelay(stdscr, TRUE);
  // Without a mouse (--no-mouse, and a terminal left reporting by an earlier program) the
  // report is dropped whole: typed, its bytes would move the menu.
  if (report && machine.mouse().present()) ApplyMouse(machine, *report);
  return report.has_value();
}

void TerminalHost::ApplyMouse(Machine& machine, const MouseReport& report) {
  MouseDriver& mouse = machine.mouse();
  if (report.kind == MouseReport::Kind::Other) return;
  mouseActed_ = true;
  if (report.kind == MouseReport::Kind::Wheel) {
    mouse.Wheel(report.wheel);
    return;
  }
  if (report.kind == MouseReport::Kind::Release) {
    // A release counts wherever the pointer went; the X10 form does not say which button.
    for (int b = 0; b < MouseDriver::kButtons; ++b) {
      if (report.button < 0 || report.button == b) mouse.Release(b);
    }
    return;
  }
  // The PC screen is centred in the terminal: a press beside it is no press on it.
  const int top = (termRows_ - state_.rows) / 2, left = (termCols_ - 80) / 2;
  const int row = report.row - 1 - top, col = report.col - 1 - left;
  if (!valid_ || termRows_ < state_.rows || termCols_ < 80 || row < 0 || row >= state_.rows || col < 0 ||
      col >= 80) {
    return;
  }
  mouse.MoveTo(col, row);
  mouse.Press(report.button);
}

// ncurses has already waited the Esc delay: whatever follows at once came with the Esc.
void TerminalHost::Escape(Machine& machine) {
  wint_t wc = 0;
  const int status = ReadChar(&wc);
  if (status == ERR) {
    machine.PushKey(keys::kEsc);
    return;
  }
  if (status == KEY_CODE_YES && wc == KEY_MOUSE) {
    machine.PushKey(keys::kEsc);
    ReadMouseReport(machine, kmousIsSgr_);
    return;
  }
  if (status == KEY_CODE_YES) {
    const std::optional<PcKey> key = keys_.Map(true, static_cast<uint32_t>(wc));
    if (const std::optional<PcKey> alt = key ? AltOf(*key) : std::nullopt) {
      Push(machine, alt);
    } else {
      machine.PushKey(keys::kEsc);
      Push(machine, key);
    }
    return;
  }
  if (wc == '[' || wc == 'O') {
    // A sequence the terminal's entry does not know: it is dropped whole, rather than handing
    // the program an Esc (which cancels menus) and the sequence's tail as typed keys.
    wint_t next = 0;
    wtimeout(stdscr, 25);
    int got = ReadChar(&next);
    if (got == ERR) {
      nodelay(stdscr, TRUE);
      if (auto alt = AltKey(static_cast<char32_t>(wc))) {
        Push(machine, alt);
      } else {
        machine.PushKey(keys::kEsc);
        Push(machine, MapChar(static_cast<char32_t>(wc)));
      }
      return;
    }
    if (wc == '[' && (next == '<' || next == 'M')) {
      // A mouse report whose form the terminal's entry does not name (or names the other one).
      nodelay(stdscr, TRUE);
      ReadMouseReport(machine, next == '<');  // one cut short is dropped, as other sequences are
      return;
    }
    if (wc == '[') {
      // Parameter and intermediate bytes run up to the final byte.
      while (got == OK && next >= 0x20 && next < 0x40) got = ReadChar(&next);
    }
    nodelay(stdscr, TRUE);
    return;
  }
  if (wc == keys::kEsc) {
    machine.PushKey(keys::kEsc);
    ungetch(keys::kEsc);
    return;
  }
  if (auto alt = AltKey(static_cast<char32_t>(wc))) {
    Push(machine, alt);
    return;
  }
  machine.PushKey(keys::kEsc);
  Push(machine, MapChar(static_cast<char32_t>(wc)));
}

uint64_t TerminalHost::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const auto seconds = static_cast<uint64_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
  return seconds * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void TerminalHost::Sleep(Machine& machine, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    ServiceSignals(machine);
    const int timeout = MillisecondsLeft(deadline);
    if (timeout == 0) return;
    // Keys typed meanwhile stay in the terminal until the program reads them.
    pollfd wake = {session_.WakeFd(), POLLIN, 0};
    poll(&wake, 1, timeout);
  }
}

void TerminalHost::ToneOn(uint16_t) {
  if (!mute_) beep();
}

}  // namespace pc::terminal
