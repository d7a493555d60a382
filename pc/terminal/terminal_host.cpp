#include "pc/terminal/terminal_host.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

void WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal has gone; the next wait notices
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The alternate-character-set letters the terminal has, and what to send for each (acsc pairs
// a VT100 letter with the terminal's own).
std::array<char, 128> AcsLetters(const std::string& acsc) {
  std::array<char, 128> letters{};
  for (const char* p = acsc.c_str(); p[0] != '\0' && p[1] != '\0'; p += 2) {
    const auto vt = static_cast<unsigned char>(p[0]);
    if (vt < 128) letters[vt] = p[1];
  }
  return letters;
}

}  // namespace

TerminalHost::TerminalHost(TerminalSession& session, bool mute)
    : session_(session), mute_(mute), writer_(session.caps(), !session.utf8()) {
  const bool acs = !session.caps().smacs.empty() && !session.caps().rmacs.empty();
  const std::array<char, 128> letters = acs ? AcsLetters(session.caps().acsc) : std::array<char, 128>{};
  for (int ch = 0; ch < 256; ++ch) {
    Glyph& glyph = glyphs_[static_cast<std::size_t>(ch)];
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    std::string bytes;
    if (session.utf8()) {
      bytes = EncodeUtf8(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      bytes = std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x80) {
      char buffer[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state);
      if (n != static_cast<std::size_t>(-1) && n <= glyph.text.size()) bytes.assign(buffer, n);
    }
    const bool own = !bytes.empty();  // the locale has the character's own glyph
    if (!own) {
      const Fallback fallback = FallbackGlyph(static_cast<uint8_t>(ch));
      const char letter = fallback.acs != 0 ? letters[static_cast<std::size_t>(fallback.acs & 0x7F)] : '\0';
      glyph.acs = letter != '\0';
      bytes = std::string(1, glyph.acs ? letter : fallback.ascii);
    }
    if (bytes.size() > glyph.text.size()) bytes = "?";
    std::copy(bytes.begin(), bytes.end(), glyph.text.begin());
    glyph.size = static_cast<uint8_t>(bytes.size());
    glyph.blank = (ch == 0x00 || ch == 0x20 || ch == 0xFF) && !glyph.acs && (own || bytes == " ");
    glyph.block = ch == 0xDB && own;
  }
  session_.Size(termRows_, termCols_);
  writer_.Reset(termRows_, termCols_);
}

// --- the screen ---

void TerminalHost::Present(const Display& display) { Paint(display.cells, display, false); }

void TerminalHost::Paint(const uint8_t* cells, const Display& display, bool force) {
  const int rows = display.rows;
  const auto size = static_cast<std::size_t>(rows) * 160;
  const bool sameLook = valid_ && display.blink == state_.blink && display.monochrome == state_.monochrome;
  bool full = force || !sameLook || rows != state_.rows || display.border != state_.border || cells_.size() != size;
  // An idle pass, with nothing changed, costs no more than this.
  if (!full && display.cursorRow == state_.cursorRow && display.cursorCol == state_.cursorCol &&
      display.cursorShape == state_.cursorShape && display.cursorHidden == state_.cursorHidden &&
      std::memcmp(cells, cells_.data(), size) == 0) {
    return;
  }
  if (!sameLook) {
    const bool colour = !display.monochrome && session_.depth() != ColorDepth::None;
    for (int attr = 0; attr < 256; ++attr) {
      const CellLook look = LookOf(static_cast<uint8_t>(attr), display.blink, display.monochrome, session_.depth());
      TermCell& cell = looks_[static_cast<std::size_t>(attr)];
      cell.pen.fg = static_cast<int16_t>(look.fg);
      cell.pen.bg = static_cast<int16_t>(look.bg);
      cell.pen.bold = look.bold;
      cell.pen.blink = look.blink;
      cell.pen.underline = look.underline;
      cell.pen.reverse = look.reverse;
      // Spare parts of a pen only where colours are given: on a monochrome display an
      // underlined or reverse blank shows.
      cell.shows = colour ? 0 : kShowsAll;
      cell.size = look.invisible ? 0 : 1;
    }
  }
  if (cells_.size() != size) cells_.assign(size, 0);
  state_ = display;
  state_.cells = nullptr;
  valid_ = true;

  if (termRows_ < rows || termCols_ < 80) {
    if (!notice_ || full) NoticeLayout(rows);
    notice_ = true;
    if (cells != cells_.data()) std::memcpy(cells_.data(), cells, size);
    frame_.clear();
    session_.AppendCursor(CursorLook::Hidden, frame_);
    writer_.Compose(target_, frame_);
    Send();
    return;
  }
  if (notice_) full = true;
  notice_ = false;
  Layout(cells, display, full);
  if (cells != cells_.data()) std::memcpy(cells_.data(), cells, size);

  const bool onScreen = display.cursorRow >= 0 && display.cursorRow < rows && display.cursorCol >= 0 &&
                        display.cursorCol < 80;
  const CursorLook look =
      onScreen ? CursorLookOf(display.cursorShape, display.cursorHidden, display.monochrome) : CursorLook::Hidden;
  frame_.clear();
  // Hidden before the update and shown after it, so the cursor never flashes at a stale place.
  if (look == CursorLook::Hidden) session_.AppendCursor(look, frame_);
  writer_.Compose(target_, frame_);
  if (look != CursorLook::Hidden) {
    writer_.MoveCursor((termRows_ - rows) / 2 + display.cursorRow, (termCols_ - 80) / 2 + display.cursorCol, frame_);
    session_.AppendCursor(look, frame_);
  }
  Send();
}

// The whole terminal as it should look: the border colour around the screen, centred.
void TerminalHost::Layout(const uint8_t* cells, const Display& display, bool full) {
  const auto cellCount = static_cast<std::size_t>(termRows_) * static_cast<std::size_t>(termCols_);
  if (target_.size() != cellCount) {
    target_.assign(cellCount, TermCell{});
    full = true;
  }
  const int top = (termRows_ - display.rows) / 2;
  const int left = (termCols_ - 80) / 2;
  if (full) {
    const CellLook look = BorderLook(display.border, display.monochrome, session_.depth());
    TermCell border;
    border.pen.fg = static_cast<int16_t>(look.fg);
    border.pen.bg = static_cast<int16_t>(look.bg);
    border.shows = look.bg >= 0 ? kShowsBackground : kShowsAll;
    std::fill(target_.begin(), target_.end(), border);
  }
  for (int r = 0; r < display.rows; ++r) {
    const uint8_t* row = cells + r * 160;
    const uint8_t* was = cells_.data() + r * 160;
    if (!full && std::memcmp(row, was, 160) == 0) continue;
    TermCell* out = target_.data() + static_cast<std::size_t>((top + r) * termCols_ + left);
    for (int c = 0; c < 80; ++c) {
      if (full || row[c * 2] != was[c * 2] || row[c * 2 + 1] != was[c * 2 + 1]) out[c] = CellFor(row[c * 2], row[c * 2 + 1]);
    }
  }
}

TermCell TerminalHost::CellFor(uint8_t ch, uint8_t attr) const {
  const TermCell& look = looks_[attr];
  const Glyph& glyph = glyphs_[look.size == 0 ? ' ' : ch];  // an invisible cell is a blank
  TermCell cell;
  cell.text = glyph.text;
  cell.size = glyph.size;
  cell.pen = look.pen;
  cell.pen.acs = glyph.acs;
  cell.shows = look.shows == kShowsAll ? kShowsAll
               : glyph.blank           ? kShowsBackground
               : glyph.block           ? kShowsForeground
                                       : kShowsAll;
  return cell;
}

void TerminalHost::NoticeLayout(int rows) {
  const std::string text = "Terminal too small: 80 x " + std::to_string(rows) + " needed, " +
                           std::to_string(termCols_) + " x " + std::to_string(termRows_) + " found.";
  target_.assign(static_cast<std::size_t>(termRows_) * static_cast<std::size_t>(termCols_), TermCell{});
  for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(termCols_); ++i) {
    target_[i].text[0] = text[i];
  }
}

void TerminalHost::Send() {
  if (!frame_.empty()) WriteAll(STDOUT_FILENO, frame_);
}

void TerminalHost::Resize() {
  session_.Size(termRows_, termCols_);
  // The terminal may have reflowed or cleared what it showed: everything is sent again.
  writer_.Reset(termRows_, termCols_);
  target_.clear();
  if (valid_) Paint(cells_.data(), state_, true);
}

const KeyMap& TerminalHost::Keys() {
  if (!keys_) keys_ = KeyMap::ForCurrentTerminal();
  return *keys_;
}

// --- keys, time and sound ---

void TerminalHost::ServiceSignals() {
  session_.DrainWake();
  if (const int sig = session_.TakeTermination()) M().Halt(128 + sig);
  if (session_.TakeResize()) Resize();
}

void TerminalHost::WaitForKeys(Machine& machine, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    ServiceSignals();
    if (DrainKeys(machine)) return;
    const int timeout = ms < 0 ? -1 : MillisecondsLeft(deadline);
    if (timeout == 0) return;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, timeout) > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal has gone away: end as a hang-up would.
      M().Halt(128 + SIGHUP);
    }
  }
}

bool TerminalHost::DrainKeys(Machine& machine) {
  Keys();  // the terminal's key forms are registered before the first read
  bool any = false;
  for (;;) {
    wint_t wc = 0;
    const int status = wget_wch(stdscr, &wc);
    if (status == ERR) break;
    const std::size_t before = machine.KeysBuffered();
    if (status == KEY_CODE_YES) {
      Push(machine, Keys().Map(true, static_cast<uint32_t>(wc)));
    } else if (wc == 0x1B) {
      Escape(machine);
    } else {
      Push(machine, MapChar(static_cast<char32_t>(wc)));
    }
    any = any || machine.KeysBuffered() != before;
  }
  return any;
}

// ncurses has already waited the Esc delay: whatever follows at once came with the Esc.
void TerminalHost::Escape(Machine& machine) {
  wint_t wc = 0;
  const int status = wget_wch(stdscr, &wc);
  if (status == ERR) {
    machine.PushKey(0x1B);
    return;
  }
  if (status == KEY_CODE_YES) {
    const std::optional<PcKey> key = Keys().Map(true, static_cast<uint32_t>(wc));
    if (const std::optional<PcKey> alt = key ? AltOf(*key) : std::nullopt) {
      Push(machine, alt);
    } else {
      machine.PushKey(0x1B);
      Push(machine, key);
    }
    return;
  }
  if (wc == '[' || wc == 'O') {
    // A sequence the terminal's entry does not know: it is dropped whole, rather than handing
    // the program an Esc (which cancels menus) and the sequence's tail as typed keys.
    wint_t next = 0;
    wtimeout(stdscr, 25);
    int got = wget_wch(stdscr, &next);
    if (got == ERR) {
      nodelay(stdscr, TRUE);
      if (auto alt = AltKey(static_cast<char32_t>(wc))) {
        Push(machine, alt);
      } else {
        machine.PushKey(0x1B);
        Push(machine, MapChar(static_cast<char32_t>(wc)));
      }
      return;
    }
    if (wc == '[') {
      // Parameter and intermediate bytes run up to the final byte.
      while (got == OK && next >= 0x20 && next < 0x40) got = wget_wch(stdscr, &next);
    }
    nodelay(stdscr, TRUE);
    return;
  }
  if (wc == 0x1B) {
    machine.PushKey(0x1B);
    unget_wch(static_cast<wchar_t>(wc));
    return;
  }
  if (auto alt = AltKey(static_cast<char32_t>(wc))) {
    Push(machine, alt);
    return;
  }
  machine.PushKey(0x1B);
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

void TerminalHost::Sleep(int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    ServiceSignals();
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
