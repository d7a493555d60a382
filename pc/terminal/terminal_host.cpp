#include "pc/terminal/terminal_host.h"

#include <curses.h>
#include <poll.h>
#include <sys/epoll.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

namespace pc::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: a wait that ends before its deadline would only spin until it.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// A paste whose end mark never comes (lost, or cut off) is over once the terminal has sent
// none of it for this long: the keys after it are keys again.
constexpr auto kPasteGap = std::chrono::seconds(1);

// How long the rest of a sequence or character may take after its first bytes: the Esc delay
// (ESCDELAY, longer over ssh), and no less than a local terminal needs.
int SequenceWait() { return std::max(get_escdelay(), 25); }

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
// A sequence cut short by the start of another (an Esc, or a key ncurses has already read
// whole) leaves that one to be read as itself; true when it was.
bool CutShort(int status, wint_t wc) {
  if (status == KEY_CODE_YES || (status == OK && wc == keys::kEsc)) {
    ungetch(static_cast<int>(wc));
    return true;
  }
  return false;
}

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
          wtimeout(stdscr, std::max(delay, SequenceWait()));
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
    : session_(session),
      mute_(mute),
      map_(session.utf8(), session.caps()),
      writer_(session.caps(), !session.utf8(), session.codes()),
      kmousIsSgr_(KmousIsSgr()) {
  session_.Size(termRows_, termCols_);
  writer_.Reset(termRows_, termCols_);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  for (const int fd : {STDIN_FILENO, session_.WakeFd()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(epoll_);
      epoll_ = -1;  // poll will do
    }
  }
}

TerminalHost::~TerminalHost() {
  if (epoll_ >= 0) close(epoll_);
}

// --- the screen ---

void TerminalHost::Present(const Display& display) {
  // Continued after a stop: the terminal is taken back before anything is painted, and then
  // painted whole.
  const bool continued = session_.TakeContinue();
  if (continued) {
    session_.Size(termRows_, termCols_);
    writer_.Reset(termRows_, termCols_);
    target_.clear();
  }
  Paint(display.cells, display, continued);
}

void TerminalHost::Paint(const uint8_t* cells, const Display& display, bool force) {
  const int rows = display.rows;
  const auto size = static_cast<std::size_t>(rows) * 160;
  const ScreenFit fit = FitScreen(rows, display.messageRows, termRows_, termCols_);
  const bool sameLook = valid_ && display.blink == state_.blink && display.monochrome == state_.monochrome;
  bool full = force || !sameLook || rows != state_.rows || display.border != state_.border ||
              cells_.size() != size || fit != fit_;
  // An idle pass, with nothing changed, costs no more than this.
  if (!full && display.cursorRow == state_.cursorRow && display.cursorCol == state_.cursorCol &&
      display.cursorShape == state_.cursorShape && display.cursorHidden == state_.cursorHidden &&
      display.focus == state_.focus && std::memcmp(cells, cells_.data(), size) == 0) {
    return;
  }
  if (!sameLook) map_.SetDisplay(display.blink, display.monochrome, session_.depth());
  if (cells_.size() != size) cells_.assign(size, 0);
  state_ = display;
  state_.cells = nullptr;
  valid_ = true;
  fit_ = fit;

  if (!fit.fits) {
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

  // A cursor on the row left out is not shown elsewhere.
  const int cursorRow = fit.TermRow(display.cursorRow);
  const bool onScreen = cursorRow >= 0 && display.cursorCol >= 0 && display.cursorCol < 80;
  const CursorLook look =
      onScreen ? CursorLookOf(display.cursorShape, display.cursorHidden, display.monochrome) : CursorLook::Hidden;
  frame_.clear();
  // Hidden before the update and shown after it, so the cursor never flashes at a stale place.
  if (look == CursorLook::Hidden) session_.AppendCursor(look, frame_);
  writer_.Compose(target_, frame_);
  if (look != CursorLook::Hidden) {
    writer_.MoveCursor(cursorRow, fit.left + display.cursorCol, frame_);
    session_.AppendCursor(look, frame_);
  } else if (!session_.hidesCursor()) {
    // A cursor that cannot be hidden stands where the program points (the highlighted item),
    // or where the PC's hidden cursor is, rather than after the last cell written.
    const FocusCell focus = display.focus;
    const int focusRow = focus.row < rows ? fit.TermRow(focus.row) : -1;
    if (focusRow >= 0 && focus.col >= 0 && focus.col < 80) {
      writer_.MoveCursor(focusRow, fit.left + focus.col, frame_);
    } else if (onScreen) {
      writer_.MoveCursor(cursorRow, fit.left + display.cursorCol, frame_);
    }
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
  if (full) std::fill(target_.begin(), target_.end(), map_.Border(display.border));
  for (int r = 0; r < display.rows; ++r) {
    const int termRow = fit_.TermRow(r);
    if (termRow < 0) continue;
    const uint8_t* row = cells + r * 160;
    const uint8_t* was = cells_.data() + r * 160;
    if (!full && std::memcmp(row, was, 160) == 0) continue;
    TermCell* out = target_.data() + static_cast<std::size_t>(termRow * termCols_ + fit_.left);
    for (int c = 0; c < 80; ++c) {
      const uint8_t ch = row[c * 2], attr = row[c * 2 + 1];
      if (full || ch != was[c * 2] || attr != was[c * 2 + 1]) out[c] = map_.Cell(ch, attr);
    }
  }
}

void TerminalHost::NoticeLayout(int rows) {
  const std::string text = "Terminal too small: 80 x " + std::to_string(LeastRows(rows)) + " needed, " +
                           std::to_string(termCols_) + " x " + std::to_string(termRows_) + " found.";
  target_.assign(static_cast<std::size_t>(termRows_) * static_cast<std::size_t>(termCols_), TermCell{});
  for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(termCols_); ++i) {
    target_[i].text[0] = text[i];
  }
}

void TerminalHost::Send() {
  // Skipped after a stop: the terminal is then taken back and painted whole.
  if (!frame_.empty() && session_.WriteFrame(frame_) && recorder_ != nullptr) recorder_->Output(frame_);
}

void TerminalHost::Listen(EventChannel* channel, CastRecorder* recorder, const std::string& term) {
  channel_ = channel;
  recorder_ = recorder;
  if (recorder_ != nullptr) {
    CastHeader header;
    header.width = termCols_;
    header.height = termRows_;
    header.timestamp = static_cast<long long>(std::time(nullptr));
    header.term = term;
    recorder_->Start(header);
  }
}

void TerminalHost::Heard(const ProgramEvent& event) {
  if (channel_ != nullptr) channel_->Send(EventJson(event));
  // A marker where a topic's page, a help page, the calculator's results or its narrative
  // came up; painted again at once (F2), a page is not marked twice.
  if (recorder_ == nullptr || event.type != ProgramEvent::Type::Page) return;
  if (!CastMarksPage(event.kind)) {
    markedPage_.clear();
  } else if (event.name != markedPage_) {
    recorder_->Marker(event.name);
    markedPage_ = event.name;
  }
}

void TerminalHost::Resize() {
  const int rows = termRows_, cols = termCols_;
  session_.Size(termRows_, termCols_);
  if (recorder_ != nullptr && (rows != termRows_ || cols != termCols_)) recorder_->Resize(termCols_, termRows_);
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

bool TerminalHost::ServiceSignals(Machine& machine) {
  if (const int sig = session_.TakeTermination()) machine.Halt(128 + sig);
  // Continued after a stop: the terminal was the shell's meanwhile, so it is taken back and
  // painted whole (at its size of now).
  const bool continued = session_.TakeContinue();
  if (session_.TakeResize() || continued) Resize();
  if (notice_ || held_.empty()) return false;
  for (const PcKey& key : held_) machine.PushKey(key.ch, key.scan);
  held_.clear();
  return true;
}

void TerminalHost::Push(Machine& machine, uint8_t ch, uint8_t scan) {
  if (notice_) {
    held_.push_back(PcKey{ch, scan});
  } else {
    machine.PushKey(ch, scan);
  }
}

void TerminalHost::Push(Machine& machine, const std::optional<PcKey>& key) {
  if (key) Push(machine, key->ch, key->scan);
}

void TerminalHost::UserActed(Machine& machine) {
  machine.UserActed();
  if (tour_) tour_->UserActed(SteadyMs());
}

void TerminalHost::StartTour(const TourScript& script, int seconds) {
  tour_ = std::make_unique<Tour>(script, seconds, SteadyMs());
}

// One epoll_wait a wait where nothing comes: ncurses holds no key between waits (DrainKeys
// reads until it has none), so a key is always input the terminal has not yet given, and
// the descriptors stay registered from one wait to the next.
int TerminalHost::Poll(int timeout, bool& input, bool& wake, bool& hangUp) {
  input = wake = hangUp = false;
  if (epoll_ >= 0) {
    epoll_event events[2];
    const int n = epoll_wait(epoll_, events, 2, timeout);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == STDIN_FILENO) {
        input = (events[i].events & EPOLLIN) != 0;
        hangUp = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
      } else {
        wake = true;
      }
    }
    return n;
  }
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.WakeFd(), POLLIN, 0}};
  const int n = poll(fds, 2, timeout);
  if (n > 0) {
    input = (fds[0].revents & POLLIN) != 0;
    hangUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    wake = (fds[1].revents & POLLIN) != 0;
  }
  return n;
}

void TerminalHost::WaitForKeys(Machine& machine, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    if (ServiceSignals(machine)) return;
    // Behind the notice the tour types nothing, as the user's keys do nothing there.
    if (tour_ && !notice_) {
      // The user's keys come before the tour's: they are read first.
      if (DrainKeys(machine)) {
        UserActed(machine);
        return;
      }
      tour_->Idle(machine, SteadyMs());
      if (machine.KeysBuffered() != 0) return;
    }
    int timeout = ms < 0 ? -1 : MillisecondsLeft(deadline);
    if (tour_ && !notice_) {
      // Awake when the tour has its next keys to type.
      const uint64_t now = SteadyMs(), next = tour_->NextAction();
      const int due = next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, INT_MAX));
      timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    // Awake to sync the recording too.
    const int sync = recorder_ != nullptr ? recorder_->MsToSync() : -1;
    const bool forSync = sync >= 0 && (timeout < 0 || sync < timeout);
    if (forSync) timeout = sync;
    bool input = false, wake = false, hangUp = false;
    const int ready = Poll(timeout, input, wake, hangUp);
    if (recorder_ != nullptr) recorder_->SyncIfDue();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The terminal has gone away: end as a hang-up would.
    if (hangUp) machine.Halt(128 + SIGHUP);
    if (wake) session_.DrainWake();
    if (input && DrainKeys(machine)) {
      UserActed(machine);
      // Keys held behind the notice wait for the terminal to grow, as the time-out does.
      if (!notice_) return;
    }
    // The time is up, and neither a key nor a signal came (or the tour's time came first).
    if (ready == 0 && !tour_ && !forSync) return;
    if (ms >= 0 && MillisecondsLeft(deadline) == 0) {
      ServiceSignals(machine);
      return;
    }
  }
}

bool TerminalHost::DrainKeys(Machine& machine) {
  Keys();  // the terminal's key forms are registered before the first read
  bool any = false;
  mouseActed_ = false;
  if (pasting_ && Clock::now() - pasteSeen_ > kPasteGap) pasting_ = false;
  for (;;) {
    wint_t wc = 0;
    const int status = ReadChar(&wc);
    if (status == ERR) break;
    const std::size_t before = machine.KeysBuffered() + held_.size();
    if (pasting_) {
      Pasted(machine, status == KEY_CODE_YES, wc);
    } else if (status == KEY_CODE_YES && wc == KEY_MOUSE) {
      ReadMouseReport(machine, kmousIsSgr_);
    } else if (status == KEY_CODE_YES) {
      Push(machine, Keys().Map(true, static_cast<uint32_t>(wc)));
    } else if (wc == keys::kEsc) {
      Escape(machine);
    } else {
      Push(machine, MapChar(static_cast<char32_t>(wc)));
    }
    any = any || machine.KeysBuffered() + held_.size() != before;
  }
  return any || mouseActed_;
}

void TerminalHost::Pasted(Machine& machine, bool isKeyCode, wint_t wc) {
  pasteSeen_ = Clock::now();
  if (isKeyCode) {
    // Only a control sequence in the pasted text gives a key code here: it types nothing.
    if (wc == KEY_MOUSE) ReadMouseReport(machine, kmousIsSgr_, false);
    paste_.DropKey();
    return;
  }
  switch (paste_.Feed(static_cast<char32_t>(wc))) {
    case PasteDecoder::Step::Type: Push(machine, MapChar(static_cast<char32_t>(wc))); break;
    case PasteDecoder::Step::End: pasting_ = false; break;
    case PasteDecoder::Step::Drop: break;
  }
}

bool TerminalHost::ReadMouseReport(Machine& machine, bool sgr, bool apply) {
  // The report's bytes come in one write: a short wait is enough for the rest.
  wtimeout(stdscr, SequenceWait());
  std::optional<MouseReport> report;
  if (sgr) {
    // The whole sequence goes, to its final byte, as other sequences do: one with bytes no
    // report has, or too long for one, is dropped rather than left to be typed.
    std::string params;
    bool wellFormed = true;
    wint_t wc = 0;
    int got = OK;
    while ((got = ReadChar(&wc)) == OK && wc >= 0x20 && wc < 0x40) {
      if (params.size() < 32 && ((wc >= '0' && wc <= '9') || wc == ';')) {
        params += static_cast<char>(wc);
      } else {
        wellFormed = false;
      }
    }
    if (got != ERR && !CutShort(got, wc) && wellFormed) report = ParseSgrMouse(params, static_cast<char>(wc));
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
  if (report && apply && machine.mouse().present()) ApplyMouse(machine, *report);
  return report.has_value();
}

void TerminalHost::ApplyMouse(Machine& machine, const MouseReport& report) {
  MouseDriver& mouse = machine.mouse();
  if (report.kind == MouseReport::Kind::Other) return;
  mouseActed_ = true;
  if (report.kind == MouseReport::Kind::Release) {
    // A release counts wherever the pointer went; the X10 form does not say which button.
    for (int b = 0; b < MouseDriver::kButtons; ++b) {
      if (report.button < 0 || report.button == b) mouse.Release(b);
    }
    return;
  }
  // Behind the notice nothing of the screen can be pointed at, nor scrolled.
  if (!valid_ || !fit_.fits) return;
  if (report.kind == MouseReport::Kind::Wheel) {
    mouse.Wheel(report.wheel);
    return;
  }
  // A press beside the screen, or on a row the terminal leaves out, is no press on it.
  const int row = fit_.PcRow(report.row - 1), col = report.col - 1 - fit_.left;
  if (row < 0 || col < 0 || col >= 80) return;
  mouse.MoveTo(col, row);
  mouse.Press(report.button);
}

// ncurses has already waited the Esc delay: whatever follows at once came with the Esc.
void TerminalHost::Escape(Machine& machine) {
  wint_t wc = 0;
  const int status = ReadChar(&wc);
  if (status == ERR) {
    Push(machine, keys::kEsc);
    return;
  }
  if (status == KEY_CODE_YES && wc == KEY_MOUSE) {
    Push(machine, keys::kEsc);
    ReadMouseReport(machine, kmousIsSgr_);
    return;
  }
  if (status == KEY_CODE_YES) {
    const std::optional<PcKey> key = Keys().Map(true, static_cast<uint32_t>(wc));
    if (const std::optional<PcKey> alt = key ? AltOf(*key) : std::nullopt) {
      Push(machine, alt);
    } else {
      Push(machine, keys::kEsc);
      Push(machine, key);
    }
    return;
  }
  if (wc == '[' || wc == 'O') {
    // A sequence the terminal's entry does not know: it is dropped whole, rather than handing
    // the program an Esc (which cancels menus) and the sequence's tail as typed keys.
    wint_t next = 0;
    wtimeout(stdscr, SequenceWait());
    int got = ReadChar(&next);
    if (got == ERR) {
      nodelay(stdscr, TRUE);
      if (auto alt = AltKey(static_cast<char32_t>(wc))) {
        Push(machine, alt);
      } else {
        Push(machine, keys::kEsc);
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
    // A CSI's parameter and intermediate bytes run up to its final byte; an SS3 has the final
    // alone.
    std::string parameters;
    while (wc == '[' && got == OK && next >= 0x20 && next < 0x40) {
      if (parameters.size() < 8) parameters += static_cast<char>(next);
      got = ReadChar(&next);
    }
    const bool cut = got != ERR && CutShort(got, next);
    if (!cut && wc == '[' && got == OK && next == '~' && parameters == "200") {
      // A paste starts: what follows is text until its end mark.
      pasting_ = true;
      paste_ = PasteDecoder();
      pasteSeen_ = Clock::now();
    }
    nodelay(stdscr, TRUE);
    return;
  }
  if (wc == keys::kEsc) {
    Push(machine, keys::kEsc);
    ungetch(keys::kEsc);
    return;
  }
  if (auto alt = AltKey(static_cast<char32_t>(wc))) {
    Push(machine, alt);
    return;
  }
  Push(machine, keys::kEsc);
  Push(machine, MapChar(static_cast<char32_t>(wc)));
}

uint64_t TerminalHost::Steady() { return SteadyMs(); }

uint64_t TerminalHost::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The offset of local time, looked up again each minute: the clock is read at every key poll,
  // and daylight saving changes it only on the minute.
  if (now.tv_sec / 60 != offsetMinute_) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    utcOffset_ = local.tm_gmtoff;
    offsetMinute_ = now.tv_sec / 60;
  }
  const long long seconds = ((static_cast<long long>(now.tv_sec) + utcOffset_) % 86'400 + 86'400) % 86'400;
  return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void TerminalHost::Sleep(Machine& machine, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    ServiceSignals(machine);
    int timeout = MillisecondsLeft(deadline);
    if (timeout == 0) return;
    const int sync = recorder_ != nullptr ? recorder_->MsToSync() : -1;
    if (sync >= 0) timeout = std::min(timeout, sync);
    // Keys typed meanwhile stay in the terminal until the program reads them.
    pollfd wake = {session_.WakeFd(), POLLIN, 0};
    if (poll(&wake, 1, timeout) > 0) session_.DrainWake();
    if (recorder_ != nullptr) recorder_->SyncIfDue();
  }
}

void TerminalHost::ToneOn(uint16_t) {
  if (mute_) return;
  beep();
  // What beep sends on a terminal with a bell.
  if (recorder_ != nullptr) recorder_->Output("\a");
}

}  // namespace pc::terminal
