// The test host: keys come from a script, time is virtual and moves only while the program
// waits, tones are logged, and every cell of the machine can be read directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/tour.h"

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
  // The mouse as the user works it, cells counted from 1; it arrives with the keys around it.
  // The machine must have a mouse (MachineConfig::mouse).
  void MouseMove(int col, int row);
  void MousePress(int button = 0);    // 0 left, 1 right, 2 middle
  void MouseRelease(int button = 0);
  void MouseClick(int col, int row, int button = 0);  // move, press and release
  void MouseWheel(int notches);       // negative: up

  // An unattended tour, typed whenever the program waits and the script has nothing for it
  // before its next pause; the script's keys and mouse actions are the user's. With a tour
  // the program never runs out of keys, so a test ends it from the script (or by the idle
  // limit, which counts the time after the script's end). Walked once through, it types the
  // script's end keys at its last stop and throws TourLost where it cannot go on.
  void StartTour(const TourScript& script, int seconds, TourWalk walk = TourWalk::kRound);
  Tour* tour() { return tour_.get(); }

  std::vector<ToneEvent> tones;
  int presents = 0;
  // Called at every present, with the screen as the program leaves it for the wait that follows
  // (the tests, a recording of the run).
  std::function<void(const Display&, uint64_t now)> onPresent;
  uint64_t messageRows = 0;  // as last presented: the rows a message holds in view
  // With the script empty, a program that polls this long without a key is taken as stuck.
  uint64_t idleLimitMs = 15ull * 60 * 1000;
  // Not 0: no wait lasts longer than this, as if the program were woken for nothing, so a test
  // that watches the presents (and adds keys at them) sees the screen while the program waits.
  uint64_t wakeEveryMs = 0;

  void Present(const Display& display) override;
  void WaitForKeys(Machine& machine, int ms) override;
  uint64_t Now() override { return now_; }
  void Sleep(Machine& machine, int ms) override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override;

  void Advance(uint64_t ms);

 private:
  struct Item {
    enum Kind : uint8_t { kKey, kPause, kMouseMove, kMousePress, kMouseRelease, kMouseWheel } kind;
    uint8_t ch = 0, scan = 0;
    int ms = 0;          // a pause's length
    int a = 0, b = 0;    // the mouse's column and row, its button, or the wheel's notches
  };
  void Deliver(Machine& machine, const Item& item);

  std::deque<Item> script_;
  uint64_t now_;
  uint64_t idleMs_ = 0;
  std::unique_ptr<Tour> tour_;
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
