// The test host: keys come from a script, time is virtual and moves only while the program
// waits, tones are logged, and every cell of the machine can be read directly.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc::headless {

// The program waited for a key that the script does not hold.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

struct ToneEvent {
  uint64_t at;  // virtual milliseconds since midnight
  uint16_t hz;  // 0: tone off
};

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(uint64_t startMs = 9ull * 3600 * 1000);

  // Script: keys arrive together (type-ahead) until the next pause.
  void Key(uint8_t ch, uint8_t scan = 0);
  void Extended(uint8_t scan) { Key(0, scan); }
  void Pause(int ms);
  // Keys by name: "Down", "F1", "Shift-Tab", "Enter", "Esc", "Ctrl-A", ...; false if unknown.
  bool KeyByName(std::string_view name);
  void Text(std::string_view text);  // plain characters
  std::size_t ScriptLeft() const { return script_.size(); }

  std::vector<ToneEvent> tones;
  int presents = 0;
  // With the script empty, a program that polls this long without a key is taken as stuck.
  uint64_t idleLimitMs = 15ull * 60 * 1000;

  void Present(const Display& display) override;
  void WaitForKeys(Machine& machine, int ms) override;
  uint64_t Now() override { return now_; }
  void Sleep(Machine& machine, int ms) override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override;

  void Advance(uint64_t ms);

 private:
  struct Item {
    bool pause;
    uint8_t ch, scan;
    int ms;
  };
  std::deque<Item> script_;
  uint64_t now_;
  uint64_t idleMs_ = 0;
};

// Scan code and character for a key name; false if the name is unknown.
bool LookupKey(std::string_view name, uint8_t& ch, uint8_t& scan);

// A booted machine on a headless host, installed as the current machine.
class Rig {
 public:
  explicit Rig(const MachineConfig& config = MachineConfig());
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  HeadlessHost host;
  std::unique_ptr<Machine> machine;

  // Cells of the visible screen, rows and columns from 1: the adapter's own memory, which is
  // what the display shows. Under a multitasker the program's shadow buffer reaches it only
  // through the update call, so a missing refresh shows here.
  uint8_t CharAt(int row, int col) const;
  uint8_t AttrAt(int row, int col) const;
  std::string RowText(int row, int col = 1, int width = 80) const;  // code page 437 bytes
  std::string RowUtf8(int row, int col = 1, int width = 80) const;
};

}  // namespace pc::headless
