#include "screen/video.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace screen {

uint16_t ScreenSegment = 0xB000;
uint16_t ScreenOffset = 0;
bool ScreenSnowCheck = false;
bool SnowCheckAllowed = true;
bool ScreenShadowActive = false;
uint16_t AttrSegment = 0xB800;
bool EnhancedKeyboard = false;
uint16_t MenuCursorShape = 0x0607;
uint16_t ShadowSegment = 0;
uint16_t ShadowOffset = 0;

namespace {

// Wait as the display needs it before one access: now, in a vertical retrace; otherwise at the
// start of the next horizontal retrace.
void WaitRetrace() {
  pc::Machine& m = pc::M();
  uint8_t status = m.In(0x3DA);
  if ((status & 0x08) != 0) return;
  // A status port that never answers would hold the program here: give up after a while.
  int guard = 0;
  while ((status & 0x01) != 0 && ++guard < 65536) {
    status = m.In(0x3DA);
    if ((status & 0x08) != 0) return;
  }
  while ((status & 0x01) == 0 && ++guard < 65536) status = m.In(0x3DA);
}

uint32_t ClipCount(uint32_t address, uint32_t count) {
  const uint32_t start = ScreenStart();
  const uint32_t end = start + ScreenBytes();
  if (address < start || address >= end) return 0;
  return std::min(count, (end - address) / 2);
}

}  // namespace

void VideoStartup() {
  pc::Machine& m = pc::M();
  if (GetVideoMode() == 7) {
    AttrSegment = 0xB000;
    ScreenOffset = 0x0000;
  } else {
    AttrSegment = 0xB800;
    ScreenOffset = 0x8000;
  }
  ScreenSnowCheck = (DetectAdapter() >> 8) == kClassCga;
  MenuCursorShape = m.PeekWord(pc::bda::kCursorShape);
  pc::Regs r;
  r.ax = 0xFE00;
  r.es = ScreenSegment;
  r.di = ScreenOffset;
  m.Int10(r);
  ScreenSegment = r.es;
  if (r.es != 0xB000 || r.di != ScreenOffset) {
    ScreenSnowCheck = false;
    ScreenShadowActive = true;
    ScreenOffset = r.di;
  }
  ShadowSegment = r.es;
  ShadowOffset = r.di;
  EnhancedKeyboard = (m.Peek(pc::bda::kKeyboardType) & 0x10) != 0;
}

uint8_t GetVideoMode() {
  pc::Regs r;
  r.ax = 0x0F00;
  pc::M().Int10(r);
  return r.al();
}

uint16_t DetectAdapter() {
  pc::Machine& m = pc::M();
  pc::Regs r;
  r.ax = 0x1A00;
  m.Int10(r);
  if (r.al() == 0x1A) {
    switch (r.bl()) {
      case 0x0C: return 0x0600;
      case 0x0B: return 0x0601;
      case 0x08: return 0x0500;
      default: return 0x0501;
    }
  }
  r = pc::Regs();
  r.ax = 0x1200;
  r.bx = 0x0010;
  m.Int10(r);
  if (r.bl() != 0x10) return static_cast<uint16_t>(0x0400 | r.al());
  const uint16_t crtc = m.PeekWord(pc::bda::kCrtcPort);
  const auto low = static_cast<uint8_t>(crtc & 0xFF);
  if ((low & 0x40) != 0) return static_cast<uint16_t>(0x0300 | low);
  const uint8_t first = m.In(0x3BA) & 0x80;
  for (int i = 0; i < 0x4000; ++i) {
    if ((m.In(0x3BA) & 0x80) != first) {
      return (m.In(0x3BA) & 0x30) == 0x10 ? 0x2110 : 0x0020;
    }
  }
  return 0x0010;
}

bool IsColorDisplay() {
  if (GetVideoMode() == 7) return false;
  const uint16_t w = DetectAdapter();
  return (w >= 0x0300 && w <= 0x0400) || w == 0x0403 || w == 0x0500 || w == 0x0600;
}

void SetBlinkMode(uint8_t mode) {
  const uint8_t adapterClass = static_cast<uint8_t>(DetectAdapter() >> 8);
  if (adapterClass == kClassCga) {
    pc::M().Out(0x3D8, mode);
  } else if (adapterClass == kClassEga || adapterClass == kClassVga || adapterClass == kClassMcga) {
    pc::Regs r;
    r.ax = 0x1003;
    r.bx = mode == 9 ? 0 : 1;
    pc::M().Int10(r);
  }
}

uint32_t ScreenStart() { return pc::Machine::Linear(ScreenSegment, ScreenOffset); }
uint32_t ScreenBytes() { return static_cast<uint32_t>(pc::M().Rows()) * 160; }

uint32_t ScreenAddress(int row, int col) {
  return ScreenStart() + static_cast<uint32_t>(((row - 1) * 80 + (col - 1)) * 2);
}

void CopyCellsIn(const uint8_t* source, uint32_t screenAddress, uint32_t count) {
  count = ClipCount(screenAddress, count);
  pc::Machine& m = pc::M();
  if (!ScreenSnowCheck) {
    std::memmove(m.Bytes(screenAddress), source, count * 2);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t ch = source[i * 2];
    const uint8_t attr = source[i * 2 + 1];
    WaitRetrace();
    m.Poke(screenAddress + i * 2, ch);
    m.Poke(screenAddress + i * 2 + 1, attr);
  }
}

void CopyCellsOut(uint32_t screenAddress, uint8_t* destination, uint32_t count) {
  count = ClipCount(screenAddress, count);
  pc::Machine& m = pc::M();
  if (!ScreenSnowCheck) {
    std::memmove(destination, m.Bytes(screenAddress), count * 2);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    WaitRetrace();
    destination[i * 2] = m.Peek(screenAddress + i * 2);
    destination[i * 2 + 1] = m.Peek(screenAddress + i * 2 + 1);
  }
}

void WriteAttrRun(uint32_t count, int row, int col, uint8_t attribute) {
  pc::Machine& m = pc::M();
  const uint32_t start = pc::Machine::Linear(AttrSegment, 0);
  const uint32_t end = start + ScreenBytes();
  uint32_t address = start + static_cast<uint32_t>(((row - 1) * 80 + (col - 1)) * 2) + 1;
  for (uint32_t i = 0; i < count && address < end; ++i, address += 2) {
    if (ScreenSnowCheck) WaitRetrace();
    m.Poke(address, attribute);
  }
}

void UpdateDisplay(uint32_t screenAddress, uint32_t count) {
  count = ClipCount(screenAddress, count);
  if (!ScreenShadowActive || count == 0) return;
  const uint32_t shadowStart = pc::Machine::Linear(ShadowSegment, ShadowOffset);
  if (screenAddress < shadowStart) return;
  pc::Regs r;
  r.ax = 0xFF00;
  r.es = ShadowSegment;
  r.di = static_cast<uint16_t>(ShadowOffset + (screenAddress - shadowStart));
  r.cx = static_cast<uint16_t>(count);
  pc::M().Int10(r);
}

uint8_t ScreenChar(int row, int col) { return pc::M().Peek(ScreenAddress(row, col)); }
uint8_t ScreenAttr(int row, int col) { return pc::M().Peek(ScreenAddress(row, col) + 1); }

}  // namespace screen
