#include "tests/fuzz/presentation_driver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/presentation.h"
#include "console/console_layer.h"
#include "menu/menu_engine.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "screen/video.h"
#include "screens/catalogue.h"

#if defined(__SANITIZE_ADDRESS__)
#define LANTERN_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANTERN_WITH_ASAN 1
#endif
#endif
#ifdef LANTERN_WITH_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace fuzz {
namespace {

namespace scan = pc::keys::scan;

// The extended keys a user can press, for the bytes 0x80-0xBF.
constexpr std::array<uint8_t, 48> kExtended = {
    scan::kUp,        scan::kDown,      scan::kLeft,      scan::kRight,    scan::kHome,
    scan::kEnd,       scan::kPgUp,      scan::kPgDn,      scan::kIns,      scan::kDel,
    scan::kShiftTab,  scan::kF1,        0x3C,             0x3D,            0x3E,
    0x3F,             0x40,             0x41,             0x42,            0x43,
    scan::kF10,       scan::kF11,       scan::kF12,       scan::kShiftF1,  0x55,
    scan::kCtrlF1,    0x5F,             scan::kAltF1,     0x69,            scan::kCtrlLeft,
    scan::kCtrlRight, scan::kCtrlHome,  scan::kCtrlEnd,   scan::kCtrlPgUp, scan::kCtrlPgDn,
    scan::kCtrlUp,    scan::kCtrlDown,  scan::kAltUp,     scan::kAltDown,  scan::kCenter,
    0x1E /* Alt-A */, 0x22 /* Alt-G */, 0x10 /* Alt-Q */, 0x11 /* Alt-W */, 0x78 /* Alt-1 */,
    scan::kCtrlIns,   scan::kCtrlDel,   scan::kAltF11,
};

// The gap between two keys a person types; time-outs and type-ahead depend on it.
constexpr uint64_t kKeyGapMs = 120;
constexpr uint64_t kPauseStepMs = 400;
// An empty poll lets this much time pass at least, as on the headless host: less than a tick
// of the clock, so time-outs keep their accuracy, and a wait for the next key costs few polls.
constexpr uint64_t kIdlePollMs = 50;

// The main menu's rectangle and items, in menu order, with what highlighting each shows: its
// page and key hint, or the second page behind F1 and its hint.
constexpr uint8_t kMenuLeft = 4, kMenuTop = 2, kMenuRight = 17, kMenuBottom = 24;
constexpr int kFirstItemRow = 3;
struct Topic {
  uint8_t letter;
  const char* page;
  const char* hint;
  const char* otherPage;  // the F1 page, or the calculator's last page; nullptr: none
  const char* otherHint;
};
constexpr std::array<Topic, 14> kTopics = {{
    {'G', "GeneralPage", "HintHelp", "GeneralHelpPage", "HintArrows"},
    {'V', "VersionPage", "HintArrows", nullptr, nullptr},
    {'L', "VendorsPage", "HintArrows", nullptr, nullptr},
    {'N', "NoLoadPage", "HintArrows", nullptr, nullptr},
    {'M', "MarketingPage", "HintHelp", "MarketingHelpPage", "HintArrows"},
    {'A', "AdvantagesPage", "HintArrows", nullptr, nullptr},
    {'C', "CommissionsPage", "HintArrows", nullptr, nullptr},
    {'W', "CalculatorForm", "HintArrowsEnter", "CalculatorNotesPage", "HintArrowsEnter"},
    {'T', "TechnologyPage", "HintArrows", nullptr, nullptr},
    {'H', "HardwarePage", "HintArrows", nullptr, nullptr},
    {'P', "PricesPage", "HintArrows", nullptr, nullptr},
    {'R', "RealEstatePage", "HintHelp", "RealEstateHelpPage", "HintArrows"},
    {'S', "ContactsPage", "HintArrows", nullptr, nullptr},
    {'Q', "BlankPanel", "HintQuit", nullptr, nullptr},
}};

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "presentation invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The bytes ran out: the program is ended as a terminating signal ends it, at its wait.
struct InputEnd {};

// A screen record decoded into its rectangle's cells.
struct Decoded {
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<uint8_t> cells;  // character, attribute, row by row
  uint8_t Char(int row, int col) const { return cells[Index(row, col)]; }
  uint8_t Attr(int row, int col) const { return cells[Index(row, col) + 1]; }
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(((row - top) * (right - left + 1) + col - left) * 2);
  }
};

Decoded Decode(const char* name) {
  const screens::CatalogueEntry* entry = screens::FindScreen(name);
  if (entry == nullptr) Broken(std::string("no screen ") + name + " in the catalogue");
  const uint8_t* r = entry->record;
  Decoded d;
  d.top = r[2];
  d.left = r[3];
  d.bottom = r[4];
  d.right = r[5];
  const auto count = static_cast<std::size_t>((d.bottom - d.top + 1) * (d.right - d.left + 1));
  // A 24-row full screen lands on rows 2-25.
  if (count == 1920) d.top = 2, d.bottom = 25;
  std::size_t p = 12;
  while (d.cells.size() < count * 2 && p + 1 < entry->size) {
    const uint8_t a = r[p], b = r[p + 1];
    if (b == 0xFF) {
      for (int k = 0; k < a; ++k) d.cells.insert(d.cells.end(), {r[p + 2], r[p + 3]});
      p += 4;
    } else if (b == 0x00) {
      d.cells.insert(d.cells.end(), r + p + 2, r + p + 2 + 2 * a);
      p += 2 + 2 * static_cast<std::size_t>(a);
    } else {
      d.cells.insert(d.cells.end(), {a, b});
      p += 2;
    }
  }
  if (d.cells.size() != count * 2) Broken(std::string("screen ") + name + " does not decode");
  return d;
}

const Decoded& Screen(const char* name) {
  static std::vector<std::pair<std::string, Decoded>> cache;
  for (const auto& [n, d] : cache) {
    if (n == name) return d;
  }
  cache.emplace_back(name, Decode(name));
  return cache.back().second;
}

// What the painter makes of an attribute on a monochrome screen.
uint8_t AsPainted(uint8_t attr) {
  if (!screen::Unit().InverseHighlight) return attr;
  const auto rest = (attr & 0x70) != 0 ? 0x70 : (attr & 0x08) != 0 ? 0x0F : 0x07;
  return static_cast<uint8_t>((attr & 0x80) | rest);
}

bool InMainMenu() {
  if (menu::Unit().running == nullptr) return false;
  const menu::RunningMenu& r = menu::Running();
  return r.left == kMenuLeft && r.top == kMenuTop && r.right == kMenuRight && r.bottom == kMenuBottom;
}

// Checks the machine after every key and at every end.
class Checker {
 public:
  Checker(pc::Machine& m, PresentationFigures& figures) : m_(m), figures_(figures) {
    // The BIOS data area, the screen page, and a multitasker's copy of it are the system's
    // to touch; the rest of the address space is nobody's.
    allowed_ = {{0x400, 0x500}, {m.VideoBase(), m.VideoBase() + ScreenBytes()}};
    if (m.config().multitasker) allowed_.push_back({m.ShadowBase(), m.ShadowBase() + ScreenBytes()});
    std::sort(allowed_.begin(), allowed_.end());
#ifdef LANTERN_WITH_ASAN
    // The address sanitizer stops the first access there, with the stack that made it.
    ForEachGap([&](uint32_t from, uint32_t to) { ASAN_POISON_MEMORY_REGION(m.Bytes(from), to - from); });
#else
    boot_.assign(m.Bytes(0), m.Bytes(0) + pc::Machine::kMemorySize);
#endif
  }
  ~Checker() {
#ifdef LANTERN_WITH_ASAN
    ASAN_UNPOISON_MEMORY_REGION(m_.Bytes(0), pc::Machine::kMemorySize);
#endif
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  void AfterKey() {
    ++figures_.checks;
    CheckMemory();
    CheckHeapBooks();
    const int row = m_.Peek(pc::bda::kCursorRow), col = m_.Peek(pc::bda::kCursorCol);
    if (row >= m_.Rows() || col >= 80) Broken("cursor off the screen at row " + std::to_string(row));
    if (InMainMenu()) CheckMainMenu();
  }

  // byItself: the program ended the process; otherwise it was ended at a wait, as a terminating
  // signal ends it, and idle: that wait was in the main menu or before it, where it holds nothing.
  void AtEnd(int code, bool byItself, bool idle) {
    ++figures_.checks;
    CheckMemory();
    CheckHeapBooks();
    // The exit chain frees what the units hold and gives the cursor back as it was found.
    if ((byItself || idle) && (m_.heap().BlocksInUse() != 0 || m_.heap().MemAvail() != m_.heap().Size())) {
      Broken(std::to_string(m_.heap().BlocksInUse()) + " heap blocks still in use at the end");
    }
    if (const uint16_t shape = m_.PeekWord(pc::bda::kCursorShape); shape != console::Unit().StartupCursorShape) {
      char what[96];
      std::snprintf(what, sizeof what, "cursor shape %04X at the end, %04X found at start-up", shape,
                    console::Unit().StartupCursorShape);
      Broken(what);
    }
    if (byItself) {
      if (code != 0) Broken("the presentation ended with exit code " + std::to_string(code));
      // Its last act: the screen cleared in light grey on black.
      for (uint32_t i = 0; i < ScreenBytes(); i += 2) {
        if (m_.Peek(m_.VideoBase() + i) != ' ' || m_.Peek(m_.VideoBase() + i + 1) != 0x07) {
          Broken("the screen is not cleared at the end (cell " + std::to_string(i / 2) + ")");
        }
      }
    }
  }

 private:
  uint32_t ScreenBytes() const { return static_cast<uint32_t>(m_.Rows()) * 160; }

  template <class Visit>
  void ForEachGap(Visit visit) const {
    uint32_t from = 0;
    for (const auto& [begin, end] : allowed_) {
      if (begin > from) visit(from, begin);
      from = std::max(from, end);
    }
    if (from < pc::Machine::kMemorySize) visit(from, pc::Machine::kMemorySize);
  }

  void CheckMemory() {
#ifndef LANTERN_WITH_ASAN
    ForEachGap([&](uint32_t from, uint32_t to) {
      if (std::memcmp(m_.Bytes(from), boot_.data() + from, to - from) == 0) return;
      uint32_t at = from;
      while (m_.Peek(at) == boot_[at]) ++at;
      char where[64];
      std::snprintf(where, sizeof where, "memory written outside the screen at %05X", at);
      Broken(where);
    });
#endif
  }

  void CheckHeapBooks() {
    const pc::Heap& h = m_.heap();
    if (h.MaxAvail() > h.MemAvail() || h.MemAvail() > h.Size()) Broken("heap figures do not add up");
    if ((h.BlocksInUse() == 0) != (h.MemAvail() == h.Size())) Broken("heap blocks and free bytes disagree");
  }

  bool Shows(const char* name) const {
    const Decoded& d = Screen(name);
    const auto width = static_cast<std::size_t>(d.right - d.left + 1) * 2;
    for (int row = d.top; row <= d.bottom; ++row) {
      if (!screen::Unit().InverseHighlight) {
        if (std::memcmp(m_.Bytes(Cell(row, d.left)), &d.cells[d.Index(row, d.left)], width) != 0) return false;
        continue;
      }
      for (int col = d.left; col <= d.right; ++col) {
        if (CharAt(row, col) != d.Char(row, col) || AttrAt(row, col) != AsPainted(d.Attr(row, col))) return false;
      }
    }
    return true;
  }

  uint8_t CharAt(int row, int col) const { return m_.Peek(Cell(row, col)); }
  uint8_t AttrAt(int row, int col) const { return m_.Peek(Cell(row, col) + 1); }
  uint32_t Cell(int row, int col) const { return m_.VideoBase() + static_cast<uint32_t>(((row - 1) * 80 + col - 1) * 2); }

  void CheckMainMenu() {
    ++figures_.menuChecks;
    const int choice = menu::Unit().MenuChoice;
    if (choice < 1 || choice > static_cast<int>(kTopics.size())) Broken("menu choice " + std::to_string(choice));
    const Topic& topic = kTopics[static_cast<std::size_t>(choice - 1)];
    if (menu::Unit().MenuLetter != topic.letter) Broken("menu letter does not match choice " + std::to_string(choice));

    // Exactly one item carries the bar, the chosen one; the others are as the menu box paints them.
    const Decoded& box = Screen("MenuBox");
    const int barRow = kFirstItemRow + choice - 1;
    for (int row = kFirstItemRow; row < kFirstItemRow + static_cast<int>(kTopics.size()); ++row) {
      for (int col = box.left; col <= box.right; ++col) {
        if (CharAt(row, col) != box.Char(row, col)) Broken("menu text changed at row " + std::to_string(row));
        const bool onBar = row == barRow && col >= kMenuLeft && col <= kMenuRight;
        const uint8_t attr = AttrAt(row, col);
        if (!onBar && attr != AsPainted(box.Attr(row, col))) {
          Broken("item on row " + std::to_string(row) + " highlighted, the choice is " + std::to_string(choice));
        }
        if (onBar && (attr != AttrAt(barRow, kMenuLeft) || attr == AsPainted(box.Attr(row, col)))) {
          Broken("no whole bar on the chosen row " + std::to_string(row));
        }
      }
    }

    // The page and the hint are the chosen topic's.
    const bool first = Shows(topic.page) && Shows(topic.hint);
    const bool other = topic.otherPage != nullptr && Shows(topic.otherPage) && Shows(topic.otherHint);
    if (!first && !other) Broken(std::string("the page shown is not ") + topic.page + "'s");

    // The frame around them stays: the banner row as first shown, the shade and the line.
    const Decoded& frame = Screen("MainScreen");
    for (int row = 2; row <= 24; ++row) {
      for (int col : {1, 2, 18, 19, 20, 80}) {
        if (CharAt(row, col) != frame.Char(row, col) || AttrAt(row, col) != AsPainted(frame.Attr(row, col))) {
          Broken("main screen frame changed at row " + std::to_string(row) + " column " + std::to_string(col));
        }
      }
    }
    // The banner keeps its text and its shade. Its colour is the normal colour of the moment
    // it was drawn, and a calculation sets that to bright white on blue on every adapter, so
    // only its evenness is checked.
    const uint8_t* row1 = m_.Bytes(Cell(1, 1));
    std::vector<uint8_t> bannerText;
    for (int i = 0; i < 80; ++i) bannerText.push_back(row1[2 * i]);
    if (banner_.empty()) banner_ = bannerText;
    if (bannerText != banner_) Broken("the banner row changed");
    for (int col : {1, 2, 3, 78, 79, 80}) {
      if (AttrAt(1, col) != 0x1F) Broken("the banner's shade changed colour");
    }
    for (int col = 5; col <= 77; ++col) {
      if (AttrAt(1, col) != AttrAt(1, 4)) Broken("the banner's text is not in one colour");
    }

    // Moving about the menu neither takes nor gives heap.
    if (menuHeap_.first == 0) menuHeap_ = {m_.heap().MemAvail() + 1, m_.heap().BlocksInUse()};
    if (menuHeap_ != std::pair{m_.heap().MemAvail() + 1, m_.heap().BlocksInUse()}) {
      Broken("the heap changed between two keys in the main menu");
    }
  }

  pc::Machine& m_;
  PresentationFigures& figures_;
  std::vector<uint8_t> boot_;
  std::vector<std::pair<uint32_t, uint32_t>> allowed_;
  std::vector<uint8_t> banner_;
  std::pair<std::size_t, std::size_t> menuHeap_{0, 0};
};

// The keys from the bytes, each arriving at its own time on the virtual clock: a gap after the
// program is ready for it, longer after a pause, none within a burst of type-ahead.
class Keys final : public pc::Host {
 public:
  Keys(const uint8_t* data, std::size_t size, PresentationFigures& figures)
      : data_(data), size_(size), figures_(figures) {}

  bool Done() const { return pos_ >= size_ && !pending_; }
  // A new machine: its checks start afresh.
  void Attach(Checker* checker) {
    checker_ = checker;
    checkDue_ = false;
    menuReached_ = false;
  }
  bool ended() const { return ended_; }
  bool endedIdle() const { return endedIdle_; }

  void Present(const pc::Display&) override {}
  uint64_t Now() override { return now_; }
  void Sleep(pc::Machine&, int ms) override { now_ += static_cast<uint64_t>(std::max(ms, 0)); }
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}

  void WaitForKeys(pc::Machine& machine, int ms) override {
    if (machine.KeysBuffered() != 0) return;
    if (checkDue_ && checker_ != nullptr) {
      // Everything typed so far has been dealt with.
      checkDue_ = false;
      checker_->AfterKey();
    }
    if (!pending_ && !Next()) {
      ended_ = true;
      endedIdle_ = InMainMenu() || !menuReached_;
      machine.Halt(128 + 15);
    }
    const uint64_t wait = ms < 0 ? UINT64_MAX : std::max<uint64_t>(static_cast<uint64_t>(ms), kIdlePollMs);
    if (arrival_ > now_ && arrival_ - now_ > wait) {
      now_ += wait;
      return;
    }
    now_ = std::max(now_, arrival_);
    Push(machine);
    while (burst_ > 0 && Next()) {
      --burst_;
      Push(machine);
    }
    burst_ = 0;
    checkDue_ = true;
    menuReached_ = menuReached_ || InMainMenu();
  }

 private:
  void Push(pc::Machine& machine) {
    machine.PushKey(ch_, scan_);
    ++figures_.keys;
    pending_ = false;
  }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Takes the next key from the bytes; false when they have run out.
  bool Next() {
    uint64_t gap = kKeyGapMs;
    while (pos_ < size_) {
      const uint8_t b = data_[pos_++];
      if (b >= 0xC0 && b <= 0xDF) {
        burst_ = (b & 0x1F) + 1;
        continue;
      }
      if (b >= 0xE0 && b <= 0xEF) {
        gap += static_cast<uint64_t>(b - 0xDF) * kPauseStepMs;
        continue;
      }
      ch_ = 0;
      scan_ = 0;
      if (b == 0x00) {
        scan_ = Byte();
      } else if (b < 0x80) {
        ch_ = b;
      } else if (b < 0xC0) {
        scan_ = kExtended[static_cast<std::size_t>(b - 0x80) % kExtended.size()];
      } else {
        ch_ = Byte();
        if (ch_ == 0) scan_ = 0x03;  // Ctrl-2 gives 0 and 3 on a PC
      }
      arrival_ = now_ + gap;
      pending_ = true;
      return true;
    }
    return false;
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  PresentationFigures& figures_;
  Checker* checker_ = nullptr;
  uint64_t now_ = 9ull * 3600 * 1000;
  uint64_t arrival_ = 0;
  bool pending_ = false;
  uint8_t ch_ = 0, scan_ = 0;
  int burst_ = 0;
  bool checkDue_ = false;
  bool menuReached_ = false;
  bool ended_ = false, endedIdle_ = false;
};

pc::MachineConfig ConfigFrom(uint8_t b) {
  static constexpr std::array<pc::Adapter, 8> adapters = {
      pc::Adapter::VGAColor, pc::Adapter::MDA,     pc::Adapter::CGA,       pc::Adapter::EGA,
      pc::Adapter::Hercules, pc::Adapter::VGAMono, pc::Adapter::MCGAColor, pc::Adapter::HerculesPlus};
  static constexpr std::array<const char*, 4> countries = {nullptr, "44", "49", "x"};
  pc::MachineConfig config;
  config.adapter = adapters[b & 7];
  config.multitasker = (b & 0x08) != 0;
  config.enhancedKeyboard = (b & 0x10) == 0;
  if (const char* country = countries[(b >> 5) & 3]) config.environment["COUNTRY"] = country;
  // More rows where the adapter has them.
  if ((b & 0x80) != 0 && (config.adapter == pc::Adapter::EGA || config.adapter == pc::Adapter::VGAColor)) {
    config.rows = config.adapter == pc::Adapter::EGA ? 43 : 50;
  }
  return config;
}

}  // namespace

PresentationFigures RunPresentationOn(const uint8_t* data, std::size_t size) {
  PresentationFigures figures;
  if (size == 0) return figures;
  const pc::MachineConfig config = ConfigFrom(data[0]);
  Keys keys(data + 1, size - 1, figures);
  // The presentation starts again after it ends, as long as there are keys.
  do {
    // Each run is a new process: a new machine, whose units start from their load-time state.
    auto machine = std::make_unique<pc::Machine>(config, keys);
    pc::SetMachine(machine.get());
    ++figures.boots;
    Checker checker(*machine, figures);
    keys.Attach(&checker);
    bool byItself = false;
    int code = 0;
    try {
      app::Main();
      Broken("the presentation returned instead of ending the process");
    } catch (const pc::ProcessExit& exit) {
      code = exit.code;
      byItself = !keys.ended();
    }
    if (byItself) ++figures.exits;
    keys.Attach(nullptr);
    checker.AtEnd(code, byItself, keys.endedIdle());
    pc::SetMachine(nullptr);
  } while (!keys.Done() && !keys.ended());
  return figures;
}

}  // namespace fuzz
