/*
 * Turns typed calls into accesses to the current machine: INT 10h services go through a register
 * block, while BIOS data area values and display ports are read or written directly. A service
 * function fills in AX and its inputs, passes the block through Call and, if it has an answer to
 * give, picks it out of the block that comes back. Nothing is cached here, so a repeated query
 * asks the machine again.
 */
#include "pc/bios.h"

#include "pc/machine.h"

namespace pc::bios {
namespace {

constexpr uint16_t kCgaStatusPort = 0x3DA;
constexpr uint16_t kCgaModePort = 0x3D8;
constexpr uint16_t kMonoStatusPort = 0x3BA;

// Works on its own copy of the registers, so a caller that needs results must take the returned
// block; the one it passed in still holds the inputs.
Regs Call(Regs regs) {
  M().Int10(regs);
  return regs;
}

Regs Function(uint16_t ax) {
  Regs r;
  r.ax = ax;
  return r;
}

}  // namespace

uint8_t GetVideoMode() { return Call(Function(0x0F00)).al(); }

void SetCursorShape(uint16_t shape) {
  Regs r = Function(0x0100);
  r.cx = shape;
  Call(r);
}

void SetBorderColor(uint8_t color) {
  Regs r = Function(0x0B00);
  r.bx = color;  // BH = 0: the border
  Call(r);
}

void SetBlinking(bool blink) {
  Regs r = Function(0x1003);
  r.bx = blink ? 1 : 0;
  Call(r);
}

EgaInformation GetEgaInformation() {
  Regs r = Function(0x1200);
  r.bx = 0x0010;
  r.cx = 0xFFFF;  // an EGA or later BIOS overwrites it with its switch settings
  r = Call(r);
  EgaInformation info;
  info.al = r.al();
  info.bl = r.bl();
  info.cx = r.cx;
  return info;
}

DisplayCombination ReadDisplayCombination() {
  const Regs r = Call(Function(0x1A00));
  DisplayCombination dcc;
  dcc.supported = r.al() == 0x1A;
  dcc.activeDisplay = r.bl();
  return dcc;
}

FarAddress GetVideoBuffer(FarAddress screen) {
  Regs r = Function(0xFE00);
  r.es = screen.segment;
  r.di = screen.offset;
  r = Call(r);
  return {r.es, r.di};
}

void UpdateDisplay(FarAddress start, uint16_t cells) {
  Regs r = Function(0xFF00);
  r.es = start.segment;
  r.di = start.offset;
  r.cx = cells;
  Call(r);
}

uint16_t CursorShape() { return M().PeekWord(bda::kCursorShape); }
uint16_t CrtControllerPort() { return M().PeekWord(bda::kCrtcPort); }

uint8_t RowsOnScreen() {
  const uint8_t rowsMinusOne = M().Peek(bda::kRowsMinusOne);
  // A stored 24 gives 25 rows, and 49 gives 50.
  return rowsMinusOne == 0 ? uint8_t{25} : static_cast<uint8_t>(rowsMinusOne + 1);
}

bool EnhancedKeyboard() { return (M().Peek(bda::kKeyboardType) & 0x10) != 0; }
uint8_t KeyboardFlags() { return M().Peek(bda::kKeyboardFlags); }
void SetKeyboardFlags(uint8_t flags) { M().Poke(bda::kKeyboardFlags, flags); }

uint8_t CgaStatus() { return M().In(kCgaStatusPort); }
void SetCgaModeControl(uint8_t value) { M().Out(kCgaModePort, value); }
uint8_t MonoStatus() { return M().In(kMonoStatusPort); }

void WaitForRetrace() {
  uint8_t status = CgaStatus();
  if ((status & kVerticalRetrace) != 0) return;
  int reads = 1;
  // The horizontal retrace under way may end before the access: wait for the next one.
  while ((status & kHorizontalRetrace) != 0 && reads < kRetraceReadLimit) {
    status = CgaStatus();
    ++reads;
    if ((status & kVerticalRetrace) != 0) return;
  }
  // The read count carries over from the loop above, so the two loops share one limit. A port
  // stuck with the bit clear runs out here; one stuck with it set has already used up the reads.
  while ((status & kHorizontalRetrace) == 0 && reads < kRetraceReadLimit) {
    status = CgaStatus();
    ++reads;
  }
}

}  // namespace pc::bios
