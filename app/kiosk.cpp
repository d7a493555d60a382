#include "app/kiosk.h"

#include "app/presentation.h"
#include "console/console_layer.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "screen/window_stack.h"

namespace app {

// One booth's run: its settings and what it keeps from one start of the presentation to the
// next. Lives as long as RunKiosk; the presentation's state points at it after every start.
struct KioskSession {
  KioskSettings settings;
  KioskFigures* figures = nullptr;
  std::string recent;           // the last keys typed outside the calculator, as many as exitKeys has
  uint64_t actionsAtStart = 0;  // the machine's count of the user's actions when this start began
};

namespace {

// Thrown from a wait when the countdown reaches zero: the run is given up wherever it was, and
// the kiosk's loop starts the presentation again.
struct FreshStart {};

constexpr uint8_t kNoticeAttr = 0x70;  // black on light grey; reverse video on a monochrome screen
constexpr uint64_t kSecondMs = 1000;

uint8_t Upper(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch; }

std::string Uppercase(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(Upper(static_cast<uint8_t>(c)));
  return out;
}

uint64_t ResetAfterMs(const KioskSession& k) { return static_cast<uint64_t>(k.settings.resetAfterSeconds) * kSecondMs; }

// The machine hands every key over as it is taken: outside the calculator, the keys typed
// last are held against the operator's sequence.
void WatchKey(uint16_t word) {
  KioskSession* k = Unit().kiosk;
  if (k == nullptr || k->settings.exitKeys.empty()) return;
  const auto ch = static_cast<uint8_t>(word & 0xFF);
  // In the calculator the field editor's keys mean what they always do; an extended key is
  // none of the sequence's.
  if (Unit().whatIfRunning || ch == 0) {
    k->recent.clear();
    return;
  }
  k->recent += static_cast<char>(Upper(ch));
  const std::size_t length = k->settings.exitKeys.size();
  if (k->recent.size() > length) k->recent.erase(0, k->recent.size() - length);
  if (k->recent == k->settings.exitKeys) Shutdown();
}

void PaintNotice(int seconds) {
  constexpr int width = kNoticeRight - kNoticeLeft + 1;
  std::string top(width, static_cast<char>(0xCD)), middle = "  " + CountdownText(seconds),
                                                   bottom(width, static_cast<char>(0xCD));
  top.front() = static_cast<char>(0xC9);
  top.back() = static_cast<char>(0xBB);
  bottom.front() = static_cast<char>(0xC8);
  bottom.back() = static_cast<char>(0xBC);
  middle.resize(width - 2, ' ');
  middle = static_cast<char>(0xBA) + middle + static_cast<char>(0xBA);
  console::WriteString(top, kNoticeTop, kNoticeLeft, kNoticeAttr);
  console::WriteString(middle, kNoticeTop + 1, kNoticeLeft, kNoticeAttr);
  console::WriteString(bottom, kNoticeBottom, kNoticeLeft, kNoticeAttr);
  console::RefreshScreen();
}

// The key or click that ended the countdown only keeps the visitor where they were: it
// does nothing else.
void SwallowTheAnswer() {
  pc::M().FlushKeys();
  for (int button : {pc::mouse::kLeft, pc::mouse::kRight, pc::mouse::kMiddle}) {
    pc::mouse::Presses(button);
    pc::mouse::Releases(button);
  }
  pc::mouse::GetState();  // the wheel's notches
}

// The notice over whatever the screen shows, counting down; a key or a click of the user's
// takes it away and leaves the screen as it was; at zero the presentation starts again.
void Countdown(KioskSession& k) {
  pc::Machine& m = pc::M();
  if (k.figures != nullptr) ++k.figures->notices;
  const uint16_t cursor = pc::bios::CursorShape();
  const screen::SavedWindow* below = screen::Unit().WindowStack.get();
  screen::PushWindow(kNoticeLeft, kNoticeTop, kNoticeRight, kNoticeBottom);
  const bool saved = screen::Unit().WindowStack.get() != below;
  pc::bios::SetCursorShape(pc::kHiddenCursor);
  const uint64_t start = m.Steady(), actions = m.userActions();
  int shown = -1;
  for (;;) {
    const uint64_t elapsed = m.Steady() - start;
    if (elapsed >= kCountdownSeconds * kSecondMs) throw FreshStart{};
    const int left = kCountdownSeconds - static_cast<int>(elapsed / kSecondMs);
    // Without the memory to save what it covers, the notice would stay: it is not shown.
    if (left != shown && saved) PaintNotice(left);
    shown = left;
    m.LookAgainAt(start + (elapsed / kSecondMs + 1) * kSecondMs);  // the next second's number
    if (pc::KeyPressed() || m.userActions() != actions) break;
  }
  SwallowTheAnswer();
  if (saved) screen::PopWindow();
  pc::bios::SetCursorShape(cursor);
  if (k.figures != nullptr) ++k.figures->stays;
}

// The program's own time-out, called while it waits for a key: the countdown once the user
// has left the keys and the mouse alone for the time set, none before the user has acted
// since the start (the title, or a tour walking by itself).
void IdleWake() {
  KioskSession* k = Unit().kiosk;
  if (k == nullptr) return;
  pc::Machine& m = pc::M();
  const uint64_t now = m.Steady();
  if (m.userActions() == k->actionsAtStart) {
    m.wakeAt = now + ResetAfterMs(*k);
    return;
  }
  const uint64_t due = m.lastUserAction() + ResetAfterMs(*k);
  if (now < due) {
    m.wakeAt = due;
    return;
  }
  Countdown(*k);
  m.wakeAt = m.Steady() + ResetAfterMs(*k);
}

// What the end of the program would do, short of ending the process: the colours and the
// screen of the shutdown, and nothing left typed ahead. The tour, if one walks, starts again.
void EndRun(pc::Machine& m) {
  m.wakeAt = UINT64_MAX;
  console::SetColors(7, 0, 0, 7);
  pc::ClrScr();
  m.FlushKeys();
  m.tourHandBack = true;
}

}  // namespace

std::string CountdownText(int seconds) {
  return "Starting again in " + std::to_string(seconds) + " s. Press any key to stay.";
}

void RunKiosk(const KioskSettings& settings, KioskFigures* figures) {
  KioskSession k{settings, figures, {}, 0};
  k.settings.exitKeys = Uppercase(settings.exitKeys);
  pc::Machine& m = pc::M();
  // The machine's hooks go with the run, however it ends.
  struct Unhook {
    pc::Machine& m;
    ~Unhook() {
      m.onKeyTaken = nullptr;
      m.onWake = nullptr;
      m.wakeAt = UINT64_MAX;
      m.programHandsBack = false;
      Unit().kiosk = nullptr;
    }
  } unhook{m};
  const bool idleReset = settings.resetAfterSeconds > 0;
  // A tour stands aside for a visitor until the countdown has run out, and then starts again.
  m.programHandsBack = idleReset;
  for (;;) {
    // The exit chain of the run before (or of start-ups made before this one), as at the end
    // of a program: the form unit gives its tables back and the cursor its shape.
    m.RunExitChain();
    UnitStartups();
    Unit().kiosk = &k;
    k.actionsAtStart = m.userActions();
    m.onKeyTaken = WatchKey;
    if (idleReset) {
      m.onWake = IdleWake;
      m.wakeAt = m.Steady() + ResetAfterMs(k);
    }
    if (figures != nullptr) ++figures->starts;
    try {
      RunPresentation();
      if (!settings.locked) Shutdown();
    } catch (const FreshStart&) {
    }
    EndRun(m);
  }
}

}  // namespace app
