/*
 * Sends each INT 33h request through the machine in a fresh register set and turns the registers
 * that come back into typed answers, with points converted to cells. Where untouched registers
 * would read as a real answer, the code also asks whether a driver is present.
 */
#include "pc/mouse.h"

#include "pc/machine.h"
#include "pc/mouse_driver.h"

namespace pc::mouse {
namespace {

// Points 0 to 7 are cell 1; 639 / 8 + 1 gives 80, the last column.
int Cell(uint16_t points) { return points / MouseDriver::kCellPoints + 1; }

Regs Call(uint16_t function, uint16_t bx = 0) {
  Regs regs;
  regs.ax = function;
  regs.bx = bx;
  M().Int33(regs);
  return regs;
}

Clicks ButtonInfo(uint16_t function, int button) {
  Regs regs = Call(function, static_cast<uint16_t>(button));
  // No driver leaves the registers as they were: BX still the button, CX and DX 0.
  if (!M().mouse().present()) return Clicks();
  return {regs.bx, Cell(regs.cx), Cell(regs.dx)};
}

}  // namespace

bool Reset() { return Call(0x0000).ax == 0xFFFF; }

bool EnableWheel() { return Call(0x0011).ax == MouseDriver::kWheelSignature; }

State GetState() {
  Regs regs = Call(0x0003);
  if (!M().mouse().present()) return State();
  // BH holds a signed byte: 0xFF has to come out as -1, not 255.
  return {regs.bl(), Cell(regs.cx), Cell(regs.dx), static_cast<int8_t>(regs.bh())};
}

Clicks Presses(int button) { return ButtonInfo(0x0005, button); }
Clicks Releases(int button) { return ButtonInfo(0x0006, button); }

}  // namespace pc::mouse
