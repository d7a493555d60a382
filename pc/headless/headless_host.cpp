/*
 * Plays a scripted user against the machine on a virtual clock. Key, Pause and the mouse calls
 * queue items; when the program waits, WaitForKeys delivers them, steps the time through pauses
 * and gives a running tour its turn. The clock moves in Advance, which WaitForKeys and Sleep call,
 * and it stamps presents and tones. Rig joins such a host to a machine, makes that machine the
 * current one and reads its video memory back as characters, attributes or text.
 */
#include "pc/headless/headless_host.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "pc/codepage437.h"
#include "pc/keys.h"

namespace pc::headless {
namespace {

// With nothing left to read, a poll lets this much time pass at least: time-outs count in
// ticks of 55 ms and in seconds, and long waits then cost few polls.
constexpr uint64_t kIdlePollMs = 50;

struct Named {
  std::string_view name;
  uint8_t ch;
  uint8_t scan;
};

namespace scan = keys::scan;

// The size must match the number of entries: a spare slot would hold an empty name and make the
// lookup of an empty name succeed.
constexpr std::array<Named, 37> kNamed = {{
    {"Enter", keys::kEnter, 0}, {"Esc", keys::kEsc, 0}, {"Tab", keys::kTab, 0},
    {"Backspace", keys::kBackspace, 0}, {"Space", keys::kSpace, 0},
    {"Shift-Tab", 0, scan::kShiftTab}, {"Up", 0, scan::kUp}, {"Down", 0, scan::kDown},
    {"Left", 0, scan::kLeft}, {"Right", 0, scan::kRight}, {"Home", 0, scan::kHome},
    {"End", 0, scan::kEnd}, {"PgUp", 0, scan::kPgUp}, {"PgDn", 0, scan::kPgDn},
    {"Ins", 0, scan::kIns}, {"Del", 0, scan::kDel}, {"Ctrl-Left", 0, scan::kCtrlLeft},
    {"Ctrl-Right", 0, scan::kCtrlRight}, {"Ctrl-End", 0, scan::kCtrlEnd},
    {"Ctrl-Home", 0, scan::kCtrlHome}, {"Ctrl-PgUp", 0, scan::kCtrlPgUp},
    {"Ctrl-PgDn", 0, scan::kCtrlPgDn}, {"Ctrl-Up", 0, scan::kCtrlUp},
    {"Ctrl-Down", 0, scan::kCtrlDown}, {"F11", 0, scan::kF11}, {"F12", 0, scan::kF12},
    {"Alt-Up", 0, scan::kAltUp}, {"Alt-Down", 0, scan::kAltDown}, {"Alt-Left", 0, scan::kAltLeft},
    {"Alt-Right", 0, scan::kAltRight}, {"Alt-Home", 0, scan::kAltHome},
    {"Alt-End", 0, scan::kAltEnd}, {"Alt-PgUp", 0, scan::kAltPgUp},
    {"Alt-PgDn", 0, scan::kAltPgDn}, {"Alt-Ins", 0, scan::kAltIns},
    {"Alt-Del", 0, scan::kAltDel}, {"Ctrl-2", 0, scan::kCtrl2},
}};

}  // namespace

// Names in the table come first, then function keys, Ctrl and Alt with a letter, and last a single
// character as itself. On failure ch and scan are left as they were.
bool LookupKey(std::string_view name, uint8_t& ch, uint8_t& scan) {
  for (const Named& n : kNamed) {
    if (n.name == name) {
      ch = n.ch;
      scan = n.scan;
      return true;
    }
  }
  auto fnumber = [](std::string_view rest) -> int {
    // 0 means no match. Only 1 to 10 pass; plain F11 and F12 come from the table, so Shift-F11 is
    // an unknown name.
    if (rest.size() < 2 || rest[0] != 'F') return 0;
    int v = 0;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
      v = v * 10 + (c - '0');
    }
    return (v >= 1 && v <= 10) ? v : 0;
  };
  // F1..F10 alone and with Shift, Ctrl and Alt.
  for (auto [prefix, base] : {std::pair<std::string_view, int>{"", keys::scan::kF1},
                              {"Shift-", keys::scan::kShiftF1},
                              {"Ctrl-", keys::scan::kCtrlF1},
                              {"Alt-", keys::scan::kAltF1}}) {
    if (name.substr(0, prefix.size()) == prefix) {
      const int f = fnumber(name.substr(prefix.size()));
      if (f != 0) {
        ch = 0;
        // The ten codes of a group are consecutive: F3 is kF1 + 2.
        scan = static_cast<uint8_t>(base + f - 1);
        return true;
      }
    }
  }
  if (name.size() == 6 && name.substr(0, 5) == "Ctrl-" &&
      std::isalpha(static_cast<unsigned char>(name[5]))) {
    ch = keys::Ctrl(name[5]);
    scan = 0;
    return true;
  }
  if (name.size() == 5 && name.substr(0, 4) == "Alt-" &&
      std::isalpha(static_cast<unsigned char>(name[4]))) {
    ch = 0;
    // The table starts at A, and both cases of a letter give the same code: Alt-c reads entry 2.
    scan = keys::scan::kAltLetters[static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(name[4])) - 'A')];
    return true;
  }
  if (name.size() == 1) {
    ch = static_cast<uint8_t>(name[0]);
    scan = 0;
    return true;
  }
  return false;
}

HeadlessHost::HeadlessHost(uint64_t startMs) : now_(startMs) {}

void HeadlessHost::Key(uint8_t ch, uint8_t scan) { script_.push_back({Item::kKey, ch, scan}); }
void HeadlessHost::Pause(int ms) { script_.push_back({Item::kPause, 0, 0, ms}); }

void HeadlessHost::MouseMove(int col, int row) { script_.push_back({Item::kMouseMove, 0, 0, 0, col, row}); }
void HeadlessHost::MousePress(int button) { script_.push_back({Item::kMousePress, 0, 0, 0, button}); }
void HeadlessHost::MouseRelease(int button) { script_.push_back({Item::kMouseRelease, 0, 0, 0, button}); }
void HeadlessHost::MouseWheel(int notches) { script_.push_back({Item::kMouseWheel, 0, 0, 0, notches}); }
void HeadlessHost::MouseClick(int col, int row, int button) {
  MouseMove(col, row);
  MousePress(button);
  MouseRelease(button);
}

void HeadlessHost::StartTour(const TourScript& script, int seconds, TourWalk walk) {
  tour_ = std::make_unique<Tour>(script, seconds, now_, walk);
}

void HeadlessHost::Deliver(Machine& machine, const Item& item) {
  MouseDriver& mouse = machine.mouse();
  switch (item.kind) {
    case Item::kKey: machine.PushKey(item.ch, item.scan); break;
    case Item::kMouseMove: mouse.MoveTo(item.a - 1, item.b - 1); break;
    case Item::kMousePress: mouse.Press(item.a); break;
    case Item::kMouseRelease: mouse.Release(item.a); break;
    case Item::kMouseWheel: mouse.Wheel(item.a); break;
    case Item::kPause: break;
  }
}

bool HeadlessHost::KeyByName(std::string_view name) {
  uint8_t ch = 0, scan = 0;
  if (!LookupKey(name, ch, scan)) return false;
  Key(ch, scan);
  return true;
}

void HeadlessHost::Text(std::string_view text) {
  for (char c : text) Key(static_cast<uint8_t>(c));
}

void HeadlessHost::Present(const Display& display) {
  ++presents;
  messageRows = display.messageRows;
  if (onPresent) onPresent(display, now_);
}

void HeadlessHost::Advance(uint64_t ms) { now_ += ms; }

// Each pass tries the script's input first, then the tour, then a pause at the front of the
// script, and last plain idling. A negative ms waits without limit, unless wakeEveryMs turns it
// into a finite wait.
void HeadlessHost::WaitForKeys(Machine& machine, int ms) {
  if (wakeEveryMs > 0) ms = static_cast<int>(ms < 0 ? wakeEveryMs : std::min<uint64_t>(static_cast<uint64_t>(ms), wakeEveryMs));
  uint64_t budget = ms < 0 ? UINT64_MAX : static_cast<uint64_t>(ms);
  for (;;) {
    // The user's keys and mouse actions: all of them up to the next pause arrive together.
    if (!script_.empty() && script_.front().kind != Item::kPause) {
      // Input from the script restarts the idle count; keys typed by the tour do not.
      idleMs_ = 0;
      while (!script_.empty() && script_.front().kind != Item::kPause) {
        Deliver(machine, script_.front());
        script_.pop_front();
      }
      machine.UserActed();
      if (tour_) tour_->UserActed(now_);
      return;
    }
    if (tour_) {
      // The tour may type its keys here; if the buffer then holds any, the wait ends and no time
      // passes.
      tour_->Idle(machine, now_);
      if (machine.KeysBuffered() != 0) return;
    }
    // How long until the tour has something to do.
    const uint64_t wake = !tour_ ? UINT64_MAX : tour_->NextAction() > now_ ? tour_->NextAction() - now_ : 1;
    if (!script_.empty()) {  // a pause: time passes while the user does nothing
      Item& front = script_.front();
      // Stops at whichever comes first: the end of the wait, the end of the pause or the tour's
      // next action. Without a tour, a 100 ms wait against a 300 ms pause leaves 200 ms of pause
      // and returns; a 500 ms wait finishes the pause and has 200 ms left for the items behind it.
      const uint64_t step = std::min({budget, static_cast<uint64_t>(front.ms), wake});
      Advance(step);
      budget -= step;
      front.ms -= static_cast<int>(step);
      if (front.ms <= 0) script_.pop_front();
      if (budget == 0) return;  // the pause goes on past this wait
      continue;
    }
    if (ms < 0 && !tour_) throw ScriptExhausted();
    // A poll ends when the tour has its keys to type, as the terminal host's does.
    // A tour that waits for the program to hand back has nothing due: the idle limit decides.
    const uint64_t step = ms < 0 ? std::min(wake, idleLimitMs + 1)
                                 : std::min(std::max<uint64_t>(static_cast<uint64_t>(ms), kIdlePollMs), wake);
    // An endless wait with nothing due steps just past the idle limit and so throws below. A poll
    // of 0 ms costs 50 ms, or less if the tour is due sooner.
    Advance(step);
    idleMs_ += step;
    if (idleMs_ > idleLimitMs) throw ScriptExhausted();
    if (ms >= 0) return;
  }
}

void HeadlessHost::Sleep(Machine&, int ms) {
  // Script items stay queued during a sleep and are delivered at the next wait.
  if (ms > 0) Advance(static_cast<uint64_t>(ms));
}

void HeadlessHost::ToneOn(uint16_t hz) { tones.push_back({now_, hz}); }
void HeadlessHost::ToneOff() { tones.push_back({now_, 0}); }

// The host member is declared before the machine, so it exists when the machine is built and is
// destroyed after it.
Rig::Rig(const MachineConfig& config) : machine(std::make_unique<Machine>(config, host)) {
  machine->recordCalls = true;
  SetMachine(machine.get());
}

Rig::~Rig() {
  // Leaves the current machine alone if another one has been installed since.
  if (HaveMachine() && &M() == machine.get()) SetMachine(nullptr);
}

uint8_t Rig::CharAt(int row, int col) const {
  return machine->Peek(machine->VideoBase() + static_cast<uint32_t>(((row - 1) * 80 + col - 1) * 2));
}

uint8_t Rig::AttrAt(int row, int col) const {
  return machine->Peek(machine->VideoBase() + static_cast<uint32_t>(((row - 1) * 80 + col - 1) * 2 + 1));
}

std::string Rig::RowText(int row, int col, int width) const {
  std::string text;
  // Stops at column 80 and does not run on into the next row: column 78 with width 10 gives three
  // characters.
  for (int c = col; c < col + width && c <= 80; ++c) text += static_cast<char>(CharAt(row, c));
  return text;
}

std::string Rig::RowUtf8(int row, int col, int width) const {
  std::string text;
  for (int c = col; c < col + width && c <= 80; ++c) text += EncodeUtf8(Cp437ToUnicode(CharAt(row, c)));
  return text;
}

}  // namespace pc::headless
