// The PC model on the headless host: heap, keyboard, console services, exit chain, BIOS
// answers and ports as each adapter gives them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/console.h"
#include "pc/headless/headless_host.h"
#include "pc/heap.h"
#include "pc/machine.h"

namespace {

using pc::Adapter;
using pc::headless::Rig;

pc::MachineConfig With(Adapter adapter) {
  pc::MachineConfig config;
  config.adapter = adapter;
  return config;
}

TEST(Heap, LargestFreeBlockIsARealFigure) {
  pc::Heap heap(1000);
  void* a = heap.Alloc(400);
  void* b = heap.Alloc(400);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap.MaxAvail(), 200u);
  EXPECT_EQ(heap.Alloc(300), nullptr);
  heap.Free(a, 400);
  EXPECT_EQ(heap.MaxAvail(), 400u);
  EXPECT_EQ(heap.MemAvail(), 600u);
  heap.Free(b, 400);
  EXPECT_EQ(heap.MaxAvail(), 1000u) << "freed neighbours join again";
  EXPECT_EQ(heap.BlocksInUse(), 0u);
}

TEST(Keyboard, ExtendedKeysComeAsZeroThenTheScanCode) {
  Rig rig;
  rig.host.Key(0, 0x48);
  rig.host.Key('a');
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_TRUE(pc::KeyPressed()) << "the scan code is still waiting";
  EXPECT_EQ(pc::ReadKey(), 0x48);
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_GT(rig.host.presents, 0) << "waiting for a key brings the screen up to date";
}

TEST(Console, WritesWrapAndScrollInTheTextAttribute) {
  Rig rig;
  pc::ConsoleAttr() = 0x1E;
  pc::GotoXY(80, 1);
  pc::Write("ab");
  EXPECT_EQ(rig.CharAt(1, 80), 'a');
  EXPECT_EQ(rig.CharAt(2, 1), 'b');
  EXPECT_EQ(rig.AttrAt(2, 1), 0x1E);
  EXPECT_EQ(pc::WhereX(), 2);
  EXPECT_EQ(pc::WhereY(), 2);

  pc::GotoXY(1, 25);
  pc::Write(std::string(80, 'x') + "y");
  EXPECT_EQ(rig.CharAt(1, 80), ' ') << "the top row scrolled away";
  EXPECT_EQ(rig.CharAt(1, 1), 'b');
  EXPECT_EQ(rig.RowText(24), std::string(80, 'x'));
  EXPECT_EQ(rig.RowText(25, 1, 2), "y ");
  EXPECT_EQ(rig.AttrAt(25, 80), 0x1E) << "the new row is blank in the text attribute";
}

// A message's rows stay marked while they hold it, each until it is painted over.
TEST(Console, AMessagesRowsStayMarkedUntilPaintedOver) {
  Rig rig;
  pc::GotoXY(1, 1);
  pc::BeginMessage();
  pc::Write(std::string(80, 'm') + "more");
  pc::EndMessage();
  rig.machine->Present();
  EXPECT_EQ(rig.host.messageRows, 0x3u);
  pc::GotoXY(1, 3);
  pc::Write("elsewhere");
  rig.machine->Present();
  EXPECT_EQ(rig.host.messageRows, 0x3u);
  pc::GotoXY(1, 1);
  pc::Write("x");
  rig.machine->Present();
  EXPECT_EQ(rig.host.messageRows, 0x2u);
  rig.machine->Poke(rig.machine->VideoBase() + 160 + 1, 0x4F);  // an attribute alone counts too
  rig.machine->Present();
  EXPECT_EQ(rig.host.messageRows, 0u);
}

TEST(Console, BellCharacterSoundsAndPrintsNothing) {
  Rig rig;
  pc::GotoXY(5, 3);
  pc::Write("\a");
  EXPECT_EQ(rig.CharAt(3, 5), ' ');
  EXPECT_EQ(pc::WhereX(), 5);
  ASSERT_EQ(rig.host.tones.size(), 2u);
  EXPECT_GT(rig.host.tones[0].hz, 0);
  EXPECT_EQ(rig.host.tones[1].hz, 0);
  EXPECT_GE(rig.host.tones[1].at - rig.host.tones[0].at, 50u);
}

std::vector<int> gExitOrder;
pc::Procedure gPreviousOfFirst = nullptr;
pc::Procedure gPreviousOfSecond = nullptr;
void FirstHandler() {
  gExitOrder.push_back(1);
  pc::M().exitProc = gPreviousOfFirst;
}
void SecondHandler() {
  gExitOrder.push_back(2);
  pc::M().exitProc = gPreviousOfSecond;
}

TEST(ExitChain, HandlersRunLastInstalledFirstThenTheProcessEnds) {
  Rig rig;
  gExitOrder.clear();
  gPreviousOfFirst = pc::M().exitProc;
  pc::M().exitProc = FirstHandler;
  gPreviousOfSecond = pc::M().exitProc;
  pc::M().exitProc = SecondHandler;
  try {
    pc::Halt(0x103);
    FAIL() << "Halt returned";
  } catch (const pc::ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0x03) << "the low 8 bits";
  }
  EXPECT_EQ(gExitOrder, (std::vector<int>{2, 1}));
  EXPECT_TRUE(rig.machine->halted());
}

void HaltingHandler() {
  gExitOrder.push_back(3);
  pc::M().exitProc = gPreviousOfSecond;  // the chain is handed on first, as handlers do
  pc::Halt(5);                           // as an error raised while ending would
}

TEST(ExitChain, AHaltInsideAHandlerStillRunsTheHandlersBeforeIt) {
  Rig rig;
  gExitOrder.clear();
  gPreviousOfFirst = pc::M().exitProc;
  pc::M().exitProc = FirstHandler;
  gPreviousOfSecond = pc::M().exitProc;
  pc::M().exitProc = HaltingHandler;
  try {
    pc::Halt(0);
    FAIL() << "Halt returned";
  } catch (const pc::ProcessExit& exit) {
    EXPECT_EQ(exit.code, 5) << "the later Halt's code is the process's";
  }
  EXPECT_EQ(gExitOrder, (std::vector<int>{3, 1}));
}

struct BiosCase {
  Adapter adapter;
  uint8_t mode;        // INT 10h 0Fh
  bool egaAnswers;     // INT 10h 12h, BL = 10h changes BL
  uint8_t displayCode; // INT 10h 1A00h; 0: not supported
  bool blinkSwitch;    // INT 10h 1003h works
  bool border;         // INT 10h 0Bh sets the border
};

TEST(Bios, Int10AnswersAsEachAdapterDoes) {
  const BiosCase cases[] = {
      {Adapter::MDA, 7, false, 0, false, false},       {Adapter::Hercules, 7, false, 0, false, false},
      {Adapter::CGA, 3, false, 0, false, true},        {Adapter::EGA, 3, true, 0, true, true},
      {Adapter::VGAColor, 3, true, 0x08, true, true},  {Adapter::VGAMono, 7, true, 0x07, true, true},
      {Adapter::MCGAColor, 3, false, 0x0C, true, true},
  };
  for (const BiosCase& c : cases) {
    SCOPED_TRACE(pc::AdapterName(c.adapter));
    Rig rig(With(c.adapter));
    pc::Machine& m = *rig.machine;
    pc::Regs mode;
    mode.ax = 0x0F00;
    m.Int10(mode);
    EXPECT_EQ(mode.al(), c.mode);
    EXPECT_EQ(m.VideoBase(), c.mode == 7 ? 0xB0000u : 0xB8000u);

    pc::Regs ega;
    ega.ax = 0x1200;
    ega.bx = 0x0010;
    m.Int10(ega);
    EXPECT_EQ(ega.bl() != 0x10, c.egaAnswers);

    pc::Regs dcc;
    dcc.ax = 0x1A00;
    m.Int10(dcc);
    EXPECT_EQ(dcc.al() == 0x1A, c.displayCode != 0);
    if (c.displayCode != 0) {
      EXPECT_EQ(dcc.bl(), c.displayCode);
    }

    pc::Regs blink;
    blink.ax = 0x1003;
    blink.bx = 0x0000;
    m.Int10(blink);
    EXPECT_EQ(m.Visible().blink, !c.blinkSwitch);

    pc::Regs border;
    border.ax = 0x0B00;
    border.bx = 0x0004;
    m.Int10(border);
    EXPECT_EQ(m.Visible().border, c.border ? 4 : 0);
  }
}

TEST(Bios, CursorShapeWordAndHiddenShape) {
  Rig rig;
  pc::Regs regs;
  regs.ax = 0x0100;
  regs.cx = 0x2020;
  rig.machine->Int10(regs);
  EXPECT_EQ(rig.machine->PeekWord(pc::bda::kCursorShape), 0x2020);
  EXPECT_TRUE(rig.machine->Visible().cursorHidden);
  regs.cx = 0x0407;
  rig.machine->Int10(regs);
  EXPECT_FALSE(rig.machine->Visible().cursorHidden);
  EXPECT_EQ(rig.machine->Visible().cursorShape, 0x0407);
}

// Bits of a status port over many reads: which ones ever change.
uint8_t ChangingBits(pc::Machine& m, uint16_t port) {
  const uint8_t first = m.In(port);
  uint8_t changed = 0;
  for (int i = 0; i < 200; ++i) changed = static_cast<uint8_t>(changed | (m.In(port) ^ first));
  return changed;
}

TEST(Ports, StatusPortsAsEachAdapterHasThem) {
  {
    Rig rig(With(Adapter::CGA));
    EXPECT_EQ(ChangingBits(*rig.machine, 0x3DA) & 0x09, 0x09) << "retrace bits come and go";
    EXPECT_EQ(rig.machine->In(0x3BA), 0xFF) << "no monochrome port";
  }
  {
    Rig rig(With(Adapter::MDA));
    EXPECT_EQ(ChangingBits(*rig.machine, 0x3BA) & 0x80, 0) << "the MDA's vertical sync bit stands still";
    EXPECT_EQ(rig.machine->In(0x3DA), 0xFF) << "no colour port";
  }
  {
    Rig rig(With(Adapter::Hercules));
    EXPECT_EQ(ChangingBits(*rig.machine, 0x3BA) & 0x80, 0x80) << "a Hercules toggles bit 7";
  }
}

}  // namespace

// A host that only keeps time, and the waits it was asked for.
class WaitLog : public pc::Host {
 public:
  void Present(const pc::Display&) override {}
  void WaitForKeys(pc::Machine& machine, int ms) override {
    waits.push_back(ms);
    now += static_cast<uint64_t>(ms < 0 ? 0 : ms);
    if (keyAt != 0 && now >= keyAt) {
      machine.PushKey('k');
      keyAt = 0;
    }
  }
  uint64_t Now() override { return now; }
  void Sleep(pc::Machine&, int ms) override { now += static_cast<uint64_t>(ms); }
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}

  std::vector<int> waits;
  uint64_t now = 9ull * 3600 * 1000 + 17;
  uint64_t keyAt = 0;  // a key arrives once the time reaches this
};

// A program polling for keys sleeps between polls, yet sees every clock tick; after a key, the
// first poll only looks, so throwing type-ahead away costs no wait.
TEST(Keyboard, EmptyPollsWaitForTheNextTickAfterOneThatOnlyLooks) {
  WaitLog host;
  pc::Machine machine(pc::MachineConfig(), host);
  pc::SetMachine(&machine);
  uint32_t ticks = machine.Ticks();
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(host.waits.back(), 0);
  for (int poll = 0; poll < 100; ++poll) {
    EXPECT_FALSE(machine.KeyPressed());
    EXPECT_GT(host.waits.back(), 0);
    EXPECT_LE(host.waits.back(), 55);
    EXPECT_EQ(machine.Ticks(), ticks + 1) << "poll " << poll << " saw one tick, no more and no fewer";
    ticks = machine.Ticks();
  }
  host.keyAt = host.now + 200;
  while (!machine.KeyPressed()) {
  }
  EXPECT_EQ(machine.ReadKey(), 'k');
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(host.waits.back(), 0) << "the first empty poll after a key only looks";
  pc::SetMachine(nullptr);
}

// A poll told when to look again waits until then and no longer (the tick's first millisecond,
// the earliest of what was told, the program's own time-out if sooner, across midnight);
// told that nothing is due, it waits until a key.
TEST(Keyboard, APollToldWhenToLookAgainWaitsUntilThen) {
  WaitLog host;
  pc::Machine machine(pc::MachineConfig(), host);
  pc::SetMachine(&machine);
  EXPECT_FALSE(machine.KeyPressed());  // only looks
  machine.LookAgainOnInput();
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(host.waits.back(), -1) << "nothing due: until a key";

  const uint32_t target = machine.Ticks() + 40;
  machine.LookAgainOnInput();
  machine.LookAgainAtTick(target);
  machine.LookAgainAtTick(target + 100);
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(machine.Ticks(), target) << "woken at the earliest tick told";
  host.now -= 1;
  EXPECT_EQ(machine.Ticks(), target - 1) << "and at its first millisecond";
  host.now += 1;

  machine.LookAgainAtTick(target - 3);  // gone by: due now
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(host.waits.back(), 0);

  machine.onWake = [] {};
  machine.wakeAt = machine.Steady() + 500;
  machine.LookAgainAt(machine.Steady() + 2000);
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(host.waits.back(), 500) << "the program's time-out comes first";
  machine.onWake = nullptr;

  host.now = 24ull * 3600 * 1000 - 100;  // just before midnight, the tick count starts again
  machine.LookAgainAtTick(2);
  EXPECT_FALSE(machine.KeyPressed());
  EXPECT_EQ(machine.Ticks(), 2u);
  EXPECT_LT(host.waits.back(), 300);
  pc::SetMachine(nullptr);
}
