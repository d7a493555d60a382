#include "pc/machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc {
namespace {

thread_local Machine* current = nullptr;

}  // namespace

const char* AdapterName(Adapter adapter) {
  switch (adapter) {
    case Adapter::MDA: return "MDA";
    case Adapter::Hercules: return "Hercules";
    case Adapter::HerculesPlus: return "Hercules Plus";
    case Adapter::CGA: return "CGA";
    case Adapter::EGA: return "EGA";
    case Adapter::VGAColor: return "VGA colour";
    case Adapter::VGAMono: return "VGA mono";
    case Adapter::MCGAColor: return "MCGA colour";
    case Adapter::MCGAMono: return "MCGA mono";
  }
  return "?";
}

Machine& M() { return *current; }
void SetMachine(Machine* machine) { current = machine; }
bool HaveMachine() { return current != nullptr; }

Machine::Machine(const MachineConfig& config, Host& host)
    : config_(config), host_(host), memory_(kMemorySize), heap_(config.heapSize),
      mouse_(config.mouse) {
  if (config_.rows < 1) config_.rows = 25;
  if (config_.rows > 50) config_.rows = 50;
  ResetBios();
}

bool Machine::IsMonoAdapter() const {
  return config_.adapter == Adapter::MDA || config_.adapter == Adapter::Hercules ||
         config_.adapter == Adapter::HerculesPlus;
}
bool Machine::IsEgaClass() const {
  return config_.adapter == Adapter::EGA || IsVgaClass();
}
bool Machine::IsVgaClass() const {
  return config_.adapter == Adapter::VGAColor || config_.adapter == Adapter::VGAMono;
}
bool Machine::HasColorPorts() const { return !IsMonoAdapter(); }

void Machine::ResetBios() {
  if (config_.videoMode >= 0) {
    mode_ = static_cast<uint8_t>(config_.videoMode);
  } else {
    mode_ = (IsMonoAdapter() || config_.adapter == Adapter::VGAMono) ? 7 : 3;
  }
  PokeWord(bda::kCursorShape, config_.cursorShape);
  PokeWord(bda::kCrtcPort, mode_ == 7 ? 0x3B4 : 0x3D4);
  const bool keepsRows = IsEgaClass() || config_.adapter == Adapter::MCGAColor ||
                         config_.adapter == Adapter::MCGAMono;
  Poke(bda::kRowsMinusOne, keepsRows ? static_cast<uint8_t>(config_.rows - 1) : 0);
  Poke(bda::kKeyboardType, config_.enhancedKeyboard ? 0x10 : 0x00);
  Poke(bda::kKeyboardFlags, 0x20);  // Num Lock on, as most machines boot
  // A freshly set text mode: blanks in light grey on black.
  uint8_t* screen = Bytes(VideoBase());
  for (int i = 0; i < config_.rows * 80; ++i) {
    screen[i * 2] = ' ';
    screen[i * 2 + 1] = 0x07;
  }
  SyncClock();
}

uint16_t Machine::PeekWord(uint32_t address) const {
  return static_cast<uint16_t>(Peek(address) | (Peek(address + 1) << 8));
}
void Machine::PokeWord(uint32_t address, uint16_t value) {
  Poke(address, static_cast<uint8_t>(value & 0xFF));
  Poke(address + 1, static_cast<uint8_t>(value >> 8));
}
uint32_t Machine::PeekLong(uint32_t address) const {
  return static_cast<uint32_t>(PeekWord(address)) |
         (static_cast<uint32_t>(PeekWord(address + 2)) << 16);
}
void Machine::PokeLong(uint32_t address, uint32_t value) {
  PokeWord(address, static_cast<uint16_t>(value & 0xFFFF));
  PokeWord(address + 2, static_cast<uint16_t>(value >> 16));
}

uint8_t Machine::DisplayCode() const {
  if (config_.displayCodeOverride != 0) return config_.displayCodeOverride;
  switch (config_.adapter) {
    case Adapter::VGAColor: return 0x08;
    case Adapter::VGAMono: return 0x07;
    case Adapter::MCGAColor: return 0x0C;
    case Adapter::MCGAMono: return 0x0B;
    default: return 0;
  }
}

void Machine::Int10(Regs& regs) {
  if (recordCalls) int10Log.push_back(regs);
  const uint8_t function = regs.ah();
  switch (function) {
    case 0x01:  // set cursor shape
      PokeWord(bda::kCursorShape, regs.cx);
      break;
    case 0x0B:  // border colour; the adapters without an overscan register ignore it
      if (regs.bh() == 0 && HasColorPorts()) border_ = regs.bl() & 0x0F;
      break;
    case 0x0F:  // video mode
      regs.ax = static_cast<uint16_t>((80 << 8) | mode_);
      regs.setBh(0);
      break;
    case 0x10:
      if (regs.al() == 0x03 && (IsEgaClass() || config_.adapter == Adapter::MCGAColor ||
                                config_.adapter == Adapter::MCGAMono)) {
        blink_ = regs.bl() != 0;
      }
      break;
    case 0x12:
      if (regs.bl() == 0x10 && IsEgaClass()) {
        // EGA information: colour or mono in BH, 256K in BL, switches in CX.
        regs.setBh(mode_ == 7 ? 1 : 0);
        regs.setBl(0x03);
        regs.cx = 0x0009;
        if (config_.adapter == Adapter::EGA) regs.setAl(config_.egaInfoAL);
      }
      break;
    case 0x1A:
      if (regs.al() == 0x00 && (IsVgaClass() || config_.adapter == Adapter::MCGAColor ||
                                config_.adapter == Adapter::MCGAMono)) {
        regs.setAl(0x1A);
        regs.setBl(DisplayCode());
        regs.setBh(0);
      }
      break;
    case 0xFE:  // a multitasker's get-video-buffer call
      if (config_.multitasker) {
        if (!shadowHandedOut_) {
          std::memcpy(Bytes(ShadowBase()), Bytes(VideoBase()), static_cast<std::size_t>(config_.rows) * 160);
          shadowHandedOut_ = true;
        }
        regs.es = kShadowSegment;
        regs.di = kShadowOffset;
      }
      break;
    case 0xFF:  // a multitasker's update-display call: shadow cells to the adapter's memory
      if (config_.multitasker && shadowHandedOut_) {
        const uint32_t start = Linear(regs.es, regs.di);
        const uint32_t base = ShadowBase();
        const uint32_t size = static_cast<uint32_t>(config_.rows) * 160;
        if (start >= base && start < base + size) {
          const uint32_t offset = start - base;
          const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(regs.cx) * 2, size - offset);
          std::memmove(Bytes(VideoBase() + offset), Bytes(start), bytes);
        }
      }
      break;
    default:
      break;
  }
}

uint8_t Machine::In(uint16_t port) {
  if (onPortRead != nullptr) onPortRead(port);
  switch (port) {
    case 0x3DA: {
      if (!HasColorPorts()) return 0xFF;
      // Horizontal retrace comes and goes with every read; vertical retrace now and then.
      const uint32_t n = statusReads3DA_++;
      uint8_t value = 0;
      if ((n & 1) != 0) value |= 0x01;
      if ((n % 64) < 3) value |= 0x08 | 0x01;
      return value;
    }
    case 0x3BA: {
      if (!IsMonoAdapter()) return 0xFF;
      const uint32_t n = statusReads3BA_++;
      uint8_t value = (n & 1) ? 0x01 : 0x00;
      // Only the Hercules cards bring the vertical sync to bit 7; the MDA holds it still.
      if (config_.adapter != Adapter::MDA && ((n / 8) & 1) != 0) value |= 0x80;
      if (config_.adapter == Adapter::HerculesPlus) value |= 0x10;
      return value;
    }
    default:
      return 0xFF;
  }
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (recordCalls) portLog.push_back({port, value});
  if (port == 0x3D8 && config_.adapter == Adapter::CGA) {
    cgaModeControl_ = value;
    blink_ = (value & 0x20) != 0;
  }
}

Display Machine::Visible() const {
  Display d;
  d.cells = Bytes(VideoBase());
  d.rows = config_.rows;
  d.cursorCol = Peek(bda::kCursorCol);
  d.cursorRow = Peek(bda::kCursorRow);
  d.cursorShape = PeekWord(bda::kCursorShape);
  d.cursorHidden = (d.cursorShape & 0x2000) != 0;
  d.border = border_;
  d.blink = blink_;
  d.monochrome = mode_ == 7;
  d.messageRows = messageRows_;
  d.focus = focus;
  return d;
}

void Machine::MarkMessageRows(uint64_t rows) {
  const uint8_t* screen = Bytes(VideoBase());
  messageCells_.resize(static_cast<std::size_t>(config_.rows) * 160);
  for (int row = 0; row < config_.rows; ++row) {
    if ((rows >> row & 1) == 0) continue;
    const std::size_t at = static_cast<std::size_t>(row) * 160;
    std::memcpy(messageCells_.data() + at, screen + at, 160);
    messageRows_ |= uint64_t{1} << row;
  }
}

void Machine::PushKey(uint8_t ch, uint8_t scan) {
  keys_.push_back(static_cast<uint16_t>((scan << 8) | ch));
}

void Machine::FlushKeys() {
  keys_.clear();
  pendingScan_ = 0;
}

void Machine::UserActed() {
  ++userActions_;
  lastUserAction_ = host_.Steady();
}

int Machine::MillisecondsToWake() {
  if (onWake == nullptr || wakeAt == UINT64_MAX) return -1;
  const uint64_t now = host_.Steady();
  if (wakeAt <= now) return 0;
  return static_cast<int>(std::min<uint64_t>(wakeAt - now, 24ull * 3600 * 1000));
}

void Machine::WakeIfDue() {
  if (onWake == nullptr || wakeAt == UINT64_MAX || host_.Steady() < wakeAt) return;
  wakeAt = UINT64_MAX;  // a wait inside the procedure does not call it again
  onWake();
}

void Machine::Present() {
  // A marked row that has been painted over no longer carries the message.
  if (messageRows_ != 0) {
    const uint8_t* screen = Bytes(VideoBase());
    for (int row = 0; row < config_.rows; ++row) {
      const std::size_t at = static_cast<std::size_t>(row) * 160;
      if ((messageRows_ >> row & 1) != 0 && std::memcmp(screen + at, messageCells_.data() + at, 160) != 0) {
        messageRows_ &= ~(uint64_t{1} << row);
      }
    }
  }
  host_.Present(Visible());
  // What the frame shows, heard after it.
  if (listener != nullptr) {
    if (page_) listener->Heard(*page_);
    if (focusEvent_ && *focusEvent_ != focusHeard_) {
      focusHeard_ = *focusEvent_;
      listener->Heard(focusHeard_);
    }
  }
  page_.reset();
  focusEvent_.reset();
}

void Machine::Announce(ProgramEvent event) {
  (event.type == ProgramEvent::Type::Page ? page_ : focusEvent_) = std::move(event);
}

bool Machine::KeyPressed() {
  if (pendingScan_ != 0 || !keys_.empty()) {
    emptyPolls_ = 0;
    return true;
  }
  Present();
  // The first empty poll after a key only looks (type-ahead being thrown away costs no wait);
  // the ones after it wait for a key or until the look the poller asked for, so a program
  // polling for keys sleeps while its time-outs still see the tick they end at.
  host_.WaitForKeys(*this, emptyPolls_ == 0 ? 0 : MillisecondsToLook());
  lookTold_ = false;
  lookAt_ = UINT64_MAX;
  emptyPolls_ = 1;
  SyncClock();
  if (keys_.empty()) WakeIfDue();
  if (keys_.empty()) return false;
  emptyPolls_ = 0;
  return true;
}

uint8_t Machine::ReadKey() {
  if (pendingScan_ != 0) {
    const uint8_t scan = pendingScan_;
    pendingScan_ = 0;
    return scan;
  }
  while (keys_.empty()) {
    Present();
    host_.WaitForKeys(*this, MillisecondsToWake());
    SyncClock();
    if (keys_.empty()) WakeIfDue();
  }
  const uint16_t word = keys_.front();
  keys_.pop_front();
  emptyPolls_ = 0;
  if (onKeyTaken != nullptr) onKeyTaken(word);
  const auto ch = static_cast<uint8_t>(word & 0xFF);
  if (ch == 0) {
    pendingScan_ = static_cast<uint8_t>(word >> 8);
    // A scan code of 0 would read as "nothing pending"; the BIOS never delivers one.
    if (pendingScan_ == 0) pendingScan_ = 0xFF;
  }
  return ch;
}

void Machine::SyncClock() {
  const uint64_t ms = host_.Now() % 86'400'000ull;
  PokeLong(bda::kTicks, static_cast<uint32_t>(static_cast<double>(ms) * kTicksPerSecond / 1000.0));
}

namespace {

constexpr uint64_t kDayMs = 86'400'000ull;

// The tick count at a time of day, as SyncClock puts it at 0040:006C.
uint64_t TickAt(uint64_t ms) { return static_cast<uint64_t>(static_cast<double>(ms) * kTicksPerSecond / 1000.0); }

// The first millisecond of the day at which the tick count is tick.
uint64_t FirstMsOfTick(uint64_t tick) {
  auto ms = static_cast<uint64_t>(std::ceil(static_cast<double>(tick) * 1000.0 / kTicksPerSecond));
  while (ms > 0 && TickAt(ms - 1) >= tick) --ms;
  while (TickAt(ms) < tick) ++ms;
  return ms;
}

}  // namespace

void Machine::LookAgainAt(uint64_t steadyMs) {
  lookAt_ = lookTold_ ? std::min(lookAt_, steadyMs) : steadyMs;
  lookTold_ = true;
}

void Machine::LookAgainOnInput() {
  if (!lookTold_) lookAt_ = UINT64_MAX;
  lookTold_ = true;
}

void Machine::LookAgainAtTick(uint32_t tick) {
  const uint64_t ms = host_.Now() % kDayMs;
  const uint64_t now = TickAt(ms);
  // The count starts again from 0 at midnight: a tick less than half a day behind the one of
  // now is due, and one more than half a day ahead of it was yesterday's.
  const uint64_t half = (TickAt(kDayMs - 1) + 1) / 2;
  if (tick <= now ? now - tick < half : tick - now > half) {
    LookAgainAt(host_.Steady());
    return;
  }
  uint64_t at = FirstMsOfTick(tick);
  if (at <= ms) at += kDayMs;
  LookAgainAt(host_.Steady() + (at - ms));
}

int Machine::MillisecondsToNextTick() {
  const uint64_t ms = host_.Now() % kDayMs;
  const uint64_t next = FirstMsOfTick(TickAt(ms) + 1);
  return static_cast<int>(std::clamp<uint64_t>(next > ms ? next - ms : 1, 1, 55));
}

int Machine::MillisecondsToLook() {
  if (!lookTold_) return MillisecondsToNextTick();
  const int wake = MillisecondsToWake();
  if (lookAt_ == UINT64_MAX) return wake;
  const uint64_t now = host_.Steady();
  const int look = lookAt_ <= now ? 0 : static_cast<int>(std::min<uint64_t>(lookAt_ - now, 24ull * 3600 * 1000));
  return wake < 0 ? look : std::min(wake, look);
}

uint32_t Machine::Ticks() {
  SyncClock();
  return PeekLong(bda::kTicks);
}

void Machine::Delay(int ms) {
  if (ms <= 0) return;
  Present();
  host_.Sleep(*this, ms);
  SyncClock();
}

void Machine::ToneOn(uint16_t hz) { host_.ToneOn(hz); }
void Machine::ToneOff() { host_.ToneOff(); }

std::string Machine::GetEnv(const std::string& name) const {
  auto it = config_.environment.find(name);
  return it == config_.environment.end() ? std::string() : it->second;
}

int Machine::RunExitChain() {
  // Each handler may put the one installed before it back into exitProc. A handler that ends
  // the process itself (an error raised while ending) ends only its own run: the chain goes
  // on from there, and the later code is the process's.
  const bool wasHalted = halted_;
  halted_ = true;
  int code = -1;
  while (exitProc != nullptr) {
    Procedure handler = exitProc;
    exitProc = nullptr;
    try {
      handler();
    } catch (const ProcessExit& inner) {
      code = inner.code;
    }
  }
  halted_ = wasHalted;
  return code;
}

void Machine::Halt(int code) {
  if (!halted_) {
    halted_ = true;
    const int inner = RunExitChain();
    if (inner >= 0) code = inner;
    Present();
  }
  throw ProcessExit{code & 0xFF};
}

}  // namespace pc
