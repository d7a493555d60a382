#include "pc/headless/headless_host.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "pc/codepage437.h"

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

constexpr std::array<Named, 36> kNamed = {{
    {"Enter", 0x0D, 0}, {"Esc", 0x1B, 0}, {"Tab", 0x09, 0}, {"Backspace", 0x08, 0},
    {"Space", 0x20, 0}, {"Shift-Tab", 0, 0x0F}, {"Up", 0, 0x48}, {"Down", 0, 0x50},
    {"Left", 0, 0x4B}, {"Right", 0, 0x4D}, {"Home", 0, 0x47}, {"End", 0, 0x4F},
    {"PgUp", 0, 0x49}, {"PgDn", 0, 0x51}, {"Ins", 0, 0x52}, {"Del", 0, 0x53},
    {"Ctrl-Left", 0, 0x73}, {"Ctrl-Right", 0, 0x74}, {"Ctrl-End", 0, 0x75},
    {"Ctrl-Home", 0, 0x77}, {"Ctrl-PgUp", 0, 0x84}, {"Ctrl-PgDn", 0, 0x76},
    {"F1", 0, 0x3B}, {"F2", 0, 0x3C}, {"F3", 0, 0x3D}, {"F4", 0, 0x3E}, {"F5", 0, 0x3F},
    {"F6", 0, 0x40}, {"F7", 0, 0x41}, {"F8", 0, 0x42}, {"F9", 0, 0x43}, {"F10", 0, 0x44},
    {"Shift-F1", 0, 0x54}, {"Ctrl-F1", 0, 0x5E}, {"Alt-F1", 0, 0x68}, {"F11", 0, 0x85},
}};

}  // namespace

bool LookupKey(std::string_view name, uint8_t& ch, uint8_t& scan) {
  for (const Named& n : kNamed) {
    if (n.name == name) {
      ch = n.ch;
      scan = n.scan;
      return true;
    }
  }
  auto fnumber = [](std::string_view rest) -> int {
    if (rest.size() < 2 || rest[0] != 'F') return 0;
    int v = 0;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
      v = v * 10 + (c - '0');
    }
    return (v >= 1 && v <= 10) ? v : 0;
  };
  for (auto [prefix, base] : {std::pair<std::string_view, int>{"Shift-", 0x54},
                              {"Ctrl-", 0x5E}, {"Alt-", 0x68}}) {
    if (name.substr(0, prefix.size()) == prefix) {
      const int f = fnumber(name.substr(prefix.size()));
      if (f != 0) {
        ch = 0;
        scan = static_cast<uint8_t>(base + f - 1);
        return true;
      }
    }
  }
  if (name.size() == 6 && name.substr(0, 5) == "Ctrl-" &&
      std::isalpha(static_cast<unsigned char>(name[5]))) {
    ch = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[5])) - 'A' + 1);
    scan = 0;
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

void HeadlessHost::Key(uint8_t ch, uint8_t scan) { script_.push_back({false, ch, scan, 0}); }
void HeadlessHost::Pause(int ms) { script_.push_back({true, 0, 0, ms}); }

bool HeadlessHost::KeyByName(std::string_view name) {
  uint8_t ch = 0, scan = 0;
  if (!LookupKey(name, ch, scan)) return false;
  Key(ch, scan);
  return true;
}

void HeadlessHost::Text(std::string_view text) {
  for (char c : text) Key(static_cast<uint8_t>(c));
}

void HeadlessHost::Present(const Display&) { ++presents; }

void HeadlessHost::Advance(uint64_t ms) { now_ += ms; }

void HeadlessHost::WaitForKeys(Machine& machine, int ms) {
  uint64_t budget = ms < 0 ? UINT64_MAX : static_cast<uint64_t>(ms);
  while (!script_.empty()) {
    Item& front = script_.front();
    if (!front.pause) break;
    const uint64_t step = std::min<uint64_t>(budget, static_cast<uint64_t>(front.ms));
    Advance(step);
    budget -= step;
    front.ms -= static_cast<int>(step);
    if (front.ms > 0) return;  // the pause goes on past this wait
    script_.pop_front();
  }
  if (script_.empty()) {
    if (ms < 0) throw ScriptExhausted();
    const uint64_t step = std::max<uint64_t>(static_cast<uint64_t>(ms), kIdlePollMs);
    Advance(step);
    idleMs_ += step;
    if (idleMs_ > idleLimitMs) throw ScriptExhausted();
    return;
  }
  idleMs_ = 0;
  while (!script_.empty() && !script_.front().pause) {
    machine.PushKey(script_.front().ch, script_.front().scan);
    script_.pop_front();
  }
}

void HeadlessHost::Sleep(int ms) {
  if (ms > 0) Advance(static_cast<uint64_t>(ms));
}

void HeadlessHost::ToneOn(uint16_t hz) { tones.push_back({now_, hz}); }
void HeadlessHost::ToneOff() { tones.push_back({now_, 0}); }

Rig::Rig(const MachineConfig& config) : machine(std::make_unique<Machine>(config, host)) {
  machine->recordCalls = true;
  SetMachine(machine.get());
}

Rig::~Rig() {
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
  for (int c = col; c < col + width && c <= 80; ++c) text += static_cast<char>(CharAt(row, c));
  return text;
}

std::string Rig::RowUtf8(int row, int col, int width) const {
  std::string text;
  for (int c = col; c < col + width && c <= 80; ++c) text += EncodeUtf8(Cp437ToUnicode(CharAt(row, c)));
  return text;
}

}  // namespace pc::headless
