// The PC the system was written for, as a small literal model: a 1 MiB real-mode address space
// with screen memory and the BIOS data area, the INT 10h video services, three I/O ports, a
// BIOS keyboard buffer, the tick clock, tone, a heap, the environment and the exit chain.
// A Host shows the visible screen and feeds keys; it knows nothing of the system above.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/heap.h"
#include "pc/mouse_driver.h"
#include "pc/side_channel.h"
#include "pc/zeroed_memory.h"

namespace pc {

using Procedure = void (*)();

enum class Adapter : uint8_t {
  MDA,
  Hercules,
  HerculesPlus,
  CGA,
  EGA,
  VGAColor,  // VGA with an analog colour display
  VGAMono,   // VGA with an analog monochrome display
  MCGAColor,
  MCGAMono,
};

const char* AdapterName(Adapter adapter);

struct MachineConfig {
  Adapter adapter = Adapter::VGAColor;
  int videoMode = -1;                // -1: 7 on MDA, Hercules and a VGA with a mono display, else 3
  uint8_t egaInfoAL = 0x03;          // what an EGA BIOS leaves in AL after INT 10h 12h/BL=10h
  uint8_t displayCodeOverride = 0;   // non-zero: what INT 10h 1A00h reports in BL (VGA and MCGA)
  uint8_t rows = 25;                 // text rows; EGA and later keep rows - 1 at 0040:0084
  bool enhancedKeyboard = true;      // bit 4 of 0040:0096
  bool multitasker = false;          // INT 10h FEh hands out a shadow buffer
  std::size_t heapSize = 256 * 1024;
  uint16_t cursorShape = 0x0607;     // the BIOS cursor-shape word at start
  bool mouse = false;                // a mouse and its driver (INT 33h)
  std::map<std::string, std::string> environment;
};

// Registers of one BIOS call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0;
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
};

// Ends the process: thrown by Halt after the exit chain has run, caught by main and by tests.
struct ProcessExit {
  int code;  // already reduced to its low 8 bits
};

// BIOS data area offsets (segment 0x40).
namespace bda {
inline constexpr uint32_t kKeyboardFlags = 0x417;
inline constexpr uint32_t kCursorCol = 0x450;  // page 0, counted from 0
inline constexpr uint32_t kCursorRow = 0x451;
inline constexpr uint32_t kCursorShape = 0x460;
inline constexpr uint32_t kCrtcPort = 0x463;
inline constexpr uint32_t kTicks = 0x46C;
inline constexpr uint32_t kRowsMinusOne = 0x484;
inline constexpr uint32_t kKeyboardType = 0x496;
}  // namespace bda

inline constexpr double kTicksPerSecond = 18.2065;
inline constexpr uint16_t kHiddenCursor = 0x2020;

class Machine;

// The units above the model keep their state in the machine that runs them, one slot a unit,
// so a second machine has its own and switching the current machine switches every unit at
// once. pc/ names no unit's type: a slot holds whatever its unit puts there.
enum class UnitSlot : uint8_t { Errors, Screen, Menu, Console, Forms, App, Count };

// The cell the program points the user to while its cursor is hidden: the highlighted item of
// the menu that runs, counted from 0; row -1: none. Not the PC's: a host whose terminal cannot
// hide its cursor leaves the cursor there rather than on the last cell it wrote.
struct FocusCell {
  int row = -1;
  int col = -1;
  friend bool operator==(const FocusCell&, const FocusCell&) = default;
};

// What the host shows: the adapter's own video memory, which a multitasker's shadow buffer
// reaches only through the update call.
struct Display {
  const uint8_t* cells = nullptr;  // rows * 80 cells, character then attribute
  int rows = 25;
  int cursorRow = 0;  // counted from 0
  int cursorCol = 0;
  uint16_t cursorShape = 0x0607;
  bool cursorHidden = false;
  uint8_t border = 0;
  bool blink = true;       // attribute bit 7 blinks; off: bright backgrounds
  bool monochrome = false; // mode 7: the monochrome attribute rules apply
  // Rows that carry a message the program wants read (bit r: row r, counted from 0): a host
  // that cannot show every row keeps these in view.
  uint64_t messageRows = 0;
  FocusCell focus;
};

class Host {
 public:
  virtual ~Host() = default;
  // The program is about to wait: bring the visible screen up to date.
  virtual void Present(const Display& display) = 0;
  // Wait up to ms milliseconds (for ever when ms < 0) for keys and hand them to PushKey.
  virtual void WaitForKeys(Machine& machine, int ms) = 0;
  // Milliseconds since midnight.
  virtual uint64_t Now() = 0;
  // Milliseconds on a clock that never goes back nor starts again at midnight, for the
  // program's own time-outs over hours and days.
  virtual uint64_t Steady() { return Now(); }
  // A pause of ms milliseconds (a signal that ends the program still ends it meanwhile).
  virtual void Sleep(Machine& machine, int ms) = 0;
  virtual void ToneOn(uint16_t hz) = 0;
  virtual void ToneOff() = 0;
};

class Machine {
 public:
  Machine(const MachineConfig& config, Host& host);

  const MachineConfig& config() const { return config_; }
  Host& host() { return host_; }

  // --- memory ---
  static constexpr uint32_t kMemorySize = 1u << 20;
  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
  }
  uint8_t Peek(uint32_t address) const { return memory_.data()[address & (kMemorySize - 1)]; }
  void Poke(uint32_t address, uint8_t value) { memory_.data()[address & (kMemorySize - 1)] = value; }
  uint16_t PeekWord(uint32_t address) const;
  void PokeWord(uint32_t address, uint16_t value);
  uint32_t PeekLong(uint32_t address) const;
  void PokeLong(uint32_t address, uint32_t value);
  // Direct access for block copies; callers keep within the 1 MiB space.
  uint8_t* Bytes(uint32_t address) { return memory_.data() + (address & (kMemorySize - 1)); }
  const uint8_t* Bytes(uint32_t address) const { return memory_.data() + (address & (kMemorySize - 1)); }

  // --- BIOS and hardware ---
  void Int10(Regs& regs);
  void Int33(Regs& regs) { mouse_.Int33(regs); }
  // The mouse as its driver keeps it; the host moves it and presses its buttons.
  MouseDriver& mouse() { return mouse_; }
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  uint8_t VideoMode() const { return mode_; }
  uint32_t VideoBase() const { return mode_ == 7 ? 0xB0000u : 0xB8000u; }
  uint8_t Rows() const { return config_.rows; }
  uint8_t Border() const { return border_; }
  bool BlinkEnabled() const { return blink_; }
  bool ShadowHandedOut() const { return shadowHandedOut_; }
  uint32_t ShadowBase() const { return Linear(kShadowSegment, kShadowOffset); }
  static constexpr uint16_t kShadowSegment = 0x7000;
  static constexpr uint16_t kShadowOffset = 0x0100;
  Display Visible() const;

  // Every INT 10h call and port write while recordCalls is on (the test host turns it on), for
  // tests that check what the system asked of the PC.
  bool recordCalls = false;
  struct PortWrite {
    uint16_t port;
    uint8_t value;
  };
  std::vector<Regs> int10Log;
  std::vector<PortWrite> portLog;
  // Called before every port read, for tests that act while the program waits on a status
  // port: what changes in memory meanwhile shows which accesses came before the wait and which
  // after it.
  void (*onPortRead)(uint16_t port) = nullptr;

  // --- keyboard ---
  // A key as the BIOS keeps it: the character, or 0 and the scan code for an extended key.
  void PushKey(uint8_t ch, uint8_t scan = 0);
  bool KeyPressed();  // never consumes; lets the host deliver what has arrived
  uint8_t ReadKey();  // waits; an extended key gives 0 and then its scan code
  std::size_t KeysBuffered() const { return keys_.size() + (pendingScan_ ? 1 : 0); }
  // When the next empty poll of KeyPressed must look again though no key has come. A unit that
  // polls while it waits for a key says so before each poll: a time-out, an idle hook or a
  // countdown when it is due, or nothing due at all, and the poll then waits for a key, a
  // mouse action, the program's time-out (wakeAt) or a signal, so a program waiting with
  // nothing due never wakes. What is told holds for the next poll only, the earliest of what
  // was told counting; a poll told nothing waits for the next clock tick, as a loop that
  // polls between jobs of its own needs.
  void LookAgainAt(uint64_t steadyMs);    // on the Steady clock
  void LookAgainAtTick(uint32_t tick);    // when the tick count at 0040:006C reaches tick
  void LookAgainOnInput();                // nothing due before a key or the program's time-out
  void FlushKeys();   // what was typed ahead is gone, a scan code still to come too
  // Called with every key as it is taken from the buffer (the BIOS word: scan << 8 | character),
  // for a program that watches what is typed; it may end the process.
  void (*onKeyTaken)(uint16_t word) = nullptr;

  // --- the user ---
  // The host tells of every key or mouse action of the user's (a tour's keys are not).
  void UserActed();
  uint64_t userActions() const { return userActions_; }
  uint64_t lastUserAction() const { return lastUserAction_; }  // on the Steady clock
  // The program's own time-out over its waits for a key: a wait that has had no key by
  // `wakeAt` (Steady milliseconds) calls `onWake`, once; wakeAt is then off (UINT64_MAX)
  // until the procedure sets it again. The procedure may wait for keys itself, paint, or end
  // the program's run; the wait it came from then goes on.
  uint64_t wakeAt = UINT64_MAX;
  Procedure onWake = nullptr;
  // An unattended tour (pc/tour.h) while the user has the keys: with programHandsBack the
  // program says when the user has gone (tourHandBack, which the tour takes), and the tour's
  // own minute counts for nothing.
  bool programHandsBack = false;
  bool tourHandBack = false;

  // --- time and sound ---
  void SyncClock();  // brings the tick count at 0040:006C up to the host's time
  uint32_t Ticks();
  void Delay(int ms);
  void ToneOn(uint16_t hz);
  void ToneOff();
  void Present();
  uint64_t Steady() { return host_.Steady(); }

  // --- heap, environment, process ---
  Heap& heap() { return heap_; }
  std::string GetEnv(const std::string& name) const;
  Procedure exitProc = nullptr;  // the head of the exit chain
  bool checkBreak = true;
  [[noreturn]] void Halt(int code);
  bool halted() const { return halted_; }
  // The exit chain's handlers, as at the end of the process, which goes on: for a program that
  // starts again on the same machine. A Halt in a handler ends that handler only; its code is
  // returned (-1: none).
  int RunExitChain();

  // The rows (bit r: row r, counted from 0) now carry a message the user must read. The mark of
  // a row lasts while the row holds the cells it holds now; painting over it ends it.
  void MarkMessageRows(uint64_t rows);

  // --- console run time state ---
  uint8_t consoleAttr = 0x07;  // the text attribute of console output
  // The rows console output has written since the message began (bit r: row r, from 0).
  struct ConsoleMessage {
    bool open = false;
    uint64_t rows = 0;
  } consoleMessage;

  // --- for the host ---
  FocusCell focus;
  // Who hears the side channel (pc/side_channel.h); none: the units' announcements are dropped.
  EventListener* listener = nullptr;
  // Keeps an event for the listener until the next present, in place of one of its type.
  void Announce(ProgramEvent event);

  // --- the units' state ---
  // The state of one unit, made with its load-time values on first use. Each slot has one
  // accessor in its unit, the only caller for that slot, so the type always matches.
  template <class State>
  State& Unit(UnitSlot slot) {
    std::shared_ptr<void>& held = units_[static_cast<std::size_t>(slot)];
    if (!held) held = std::make_shared<State>();
    return *static_cast<State*>(held.get());
  }

 private:
  void ResetBios();
  // How long the poll that comes may wait for a key: to the look it was told (the next tick
  // when told nothing), or the program's time-out; -1: for ever.
  int MillisecondsToLook();
  int MillisecondsToNextTick();
  // How long a wait for a key may last before the program's own time-out; -1: for ever.
  int MillisecondsToWake();
  // The program's time-out, when it is due and no key has come.
  void WakeIfDue();
  uint8_t DisplayCode() const;
  bool IsEgaClass() const;
  bool IsVgaClass() const;
  bool HasColorPorts() const;
  bool IsMonoAdapter() const;

  MachineConfig config_;
  Host& host_;
  ZeroedMemory memory_;  // a machine starts without filling its megabyte
  Heap heap_;
  MouseDriver mouse_;
  uint8_t mode_ = 3;
  uint8_t border_ = 0;
  bool blink_ = true;
  bool shadowHandedOut_ = false;
  uint8_t cgaModeControl_ = 0x29;
  uint32_t statusReads3DA_ = 0;
  uint32_t statusReads3BA_ = 0;
  std::deque<uint16_t> keys_;  // BIOS words: scan << 8 | character
  uint8_t pendingScan_ = 0;
  int emptyPolls_ = 0;  // key polls that found nothing since the last key
  bool lookTold_ = false;         // the next poll has been told when to look again
  uint64_t lookAt_ = UINT64_MAX;  // then when, in Steady milliseconds; UINT64_MAX: nothing due
  uint64_t userActions_ = 0;
  uint64_t lastUserAction_ = 0;
  bool halted_ = false;
  uint64_t messageRows_ = 0;
  std::vector<uint8_t> messageCells_;  // the screen as it was when the rows were marked
  std::optional<ProgramEvent> page_, focusEvent_;  // announced since the last present
  ProgramEvent focusHeard_;                        // the focus the listener last heard
  // Last, so the units' states go before the heap they may hold blocks of.
  std::array<std::shared_ptr<void>, static_cast<std::size_t>(UnitSlot::Count)> units_;
};

// The machine the system runs on, one per thread: two headless programs on two threads each
// run on their own. Tests boot a fresh one for every case.
Machine& M();
void SetMachine(Machine* machine);
bool HaveMachine();

}  // namespace pc
