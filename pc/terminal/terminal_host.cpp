#include "pc/terminal/terminal_host.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace pc::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: a wait that ends before its deadline would only spin until it.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// The tour's clock: steady, unlike the time of day the machine's ticks follow.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Reads all that the terminal has sent so far, without waiting (so that what came together is
// decoded together); false when the terminal has gone (or cannot be read).
bool ReadInput(std::string& bytes) {
  constexpr std::size_t kMost = 64 * 1024;  // then it is decoded, and the rest read after
  char buffer[4096];
  pollfd in = {STDIN_FILENO, POLLIN, 0};
  while (bytes.size() < kMost) {
    const int ready = poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0;
    if ((in.revents & POLLIN) == 0) return false;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TerminalHost::TerminalHost(TerminalSession& session, bool mute)
    : session_(session),
      mute_(mute),
      map_(session.utf8(), session.caps()),
      writer_(session.caps(), !session.utf8(), session.codes()) {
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
    writer_.Compose(target_, frame_);  // every row: the notice comes and goes whole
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
  writer_.Compose(target_, frame_, rowsChanged_);
  if (look != CursorLook::Hidden) {
    writer_.MoveCursor(cursorRow, fit.left + display.cursorCol, frame_);
    session_.AppendCursor(look, frame_);
  } else if (followFocus_ || !session_.hidesCursor()) {
    // A cursor that cannot be hidden, or one a screen reader follows, stands where the program
    // points (the highlighted item), or where the PC's hidden cursor is, rather than after the
    // last cell written.
    const FocusCell focus = display.focus;
    const int focusRow = focus.row < rows ? fit.TermRow(focus.row) : -1;
    bool placed = true;
    if (focusRow >= 0 && focus.col >= 0 && focus.col < 80) {
      writer_.MoveCursor(focusRow, fit.left + focus.col, frame_);
    } else if (onScreen) {
      writer_.MoveCursor(cursorRow, fit.left + display.cursorCol, frame_);
    } else {
      placed = false;
    }
    if (placed && followFocus_) session_.AppendCursor(CursorLook::Underline, frame_);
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
  // Only the rows laid out anew are compared with what the terminal shows.
  rowsChanged_.assign(static_cast<std::size_t>(termRows_), full ? 1 : 0);
  for (int r = 0; r < display.rows; ++r) {
    const int termRow = fit_.TermRow(r);
    if (termRow < 0) continue;
    const uint8_t* row = cells + r * 160;
    const uint8_t* was = cells_.data() + r * 160;
    if (!full && std::memcmp(row, was, 160) == 0) continue;
    rowsChanged_[static_cast<std::size_t>(termRow)] = 1;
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

// Synchronized output (DEC mode 2026): a terminal that has it shows what comes between the
// marks at once, so no frame is ever seen half drawn.
constexpr std::string_view kSyncBegin = "\x1b[?2026h", kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kSyncQuestion = "\x1b[?2026$p";  // DECRQM

void TerminalHost::Send() {
  if (frame_.empty()) return;
  // Asked once, after the first frame, so that no frame waits for the answer; only where the
  // entry says the terminal is xterm-like, since others may show the question (the Linux
  // console does not answer it).
  const bool ask = !syncAsked_ && session_.caps().xt;
  const std::string* bytes = &frame_;
  if (sync_ || ask) {
    wire_.clear();
    if (sync_) wire_ += kSyncBegin;
    wire_ += frame_;
    if (sync_) wire_ += kSyncEnd;
    if (ask) wire_ += kSyncQuestion;
    bytes = &wire_;
  }
  // Skipped after a stop: the terminal is then taken back and painted whole.
  if (!session_.WriteFrame(*bytes)) return;
  syncAsked_ = syncAsked_ || ask;
  if (recorder_ != nullptr) recorder_->Output(*bytes);  // as the terminal got it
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

KeyDecoder& TerminalHost::Decoder() {
  if (!decoder_) decoder_.emplace(KeyTable::FromTerminfo(), session_.escDelayMs());
  return *decoder_;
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

void TerminalHost::UserActed(Machine& machine) {
  machine.UserActed();
  if (tour_) tour_->UserActed(SteadyMs());
}

void TerminalHost::StartTour(const TourScript& script, int seconds) {
  tour_ = std::make_unique<Tour>(script, seconds, SteadyMs());
}

// One epoll_wait a wait where nothing comes: the decoder holds no key between waits (DrainKeys
// reads until it has none, and waits for the rest of a key begun), so a key is always input the
// terminal has not yet given, and the descriptors stay registered from one wait to the next.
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
  KeyDecoder& decoder = Decoder();
  const std::size_t before = machine.KeysBuffered() + held_.size();
  mouseActed_ = false;
  std::string bytes;
  for (;;) {
    bytes.clear();
    const bool there = ReadInput(bytes);
    if (!bytes.empty()) {
      Apply(machine, decoder.Feed(bytes, Clock::now()));
      continue;
    }
    const std::optional<Clock::time_point> deadline = decoder.Deadline();
    if (!there || !deadline) break;
    // A key begun: its rest comes at once, or not at all.
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, MillisecondsLeft(*deadline)) > 0) continue;
    Apply(machine, decoder.Expire(Clock::now()));
  }
  if (decoder.syncAnswer() == SyncAnswer::Supported) sync_ = true;
  return machine.KeysBuffered() + held_.size() != before || mouseActed_;
}

void TerminalHost::Apply(Machine& machine, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& event : events) {
    if (event.kind != KeyEvent::Kind::Mouse) {
      Push(machine, event.key.ch, event.key.scan);
    } else if (machine.mouse().present()) {
      // Without a mouse (--no-mouse, and a terminal left reporting by an earlier program) the
      // report is dropped whole: typed, its bytes would move the menu.
      ApplyMouse(machine, event.mouse);
    }
  }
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
  session_.Bell();
  // What the bell sends on a terminal that has one.
  if (recorder_ != nullptr) recorder_->Output("\a");
}

}  // namespace pc::terminal
