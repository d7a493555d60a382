/*
 * Finds the text screen and moves cells in and out of it. VideoStartup fills the shared
 * ScreenState and has to run before the rest, since the address helpers, the copies and the
 * refresh work from the segment and offset it stores. Cell copies change only the buffer; under a
 * multitasker a caller follows them with RefreshCells to bring them to the display. WriteAttrRun
 * goes straight to the adapter's memory instead.
 */
#include "screen/video.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/machine.h"
#include "screen/window_stack.h"

namespace screen {
namespace {

constexpr uint16_t kMonoSegment = 0xB000;

// An address outside the buffer yields 0, even if later cells would fall inside; otherwise the
// count is cut to fit, so 10 bytes before the end leave 5 cells.
uint32_t ClipCount(uint32_t address, uint32_t count) {
  const uint32_t start = ScreenStart();
  const uint32_t end = start + ScreenBytes();
  if (address < start || address >= end) return 0;
  return std::min(count, (end - address) / 2);
}

}  // namespace

ScreenState& Unit() { return pc::M().Unit<ScreenState>(pc::UnitSlot::Screen); }

void VideoStartup() {
  ScreenState& s = Unit();
  WindowStackStartup();
  // The reset also clears RecordMenu and ErrorLine, so the menu unit has to install them after
  // this.
  s = {};

  if (GetVideoMode() == 7) {
    s.AttrSegment = 0xB000;
    s.ScreenOffset = 0x0000;
  } else {
    s.AttrSegment = 0xB800;
    // The segment stays 0xB000, so B000:8000 is the same linear address as B800:0000.
    s.ScreenOffset = 0x8000;
  }
  s.ScreenSnowCheck = (DetectAdapter() >> 8) == kClassCga;
  s.MenuCursorShape = pc::bios::CursorShape();
  const pc::bios::FarAddress buffer = pc::bios::GetVideoBuffer({s.ScreenSegment, s.ScreenOffset});
  s.ScreenSegment = buffer.segment;
  // A buffer other than the one asked about is taken as a multitasker's shadow, hence the snow
  // check set above is dropped.
  if (buffer.segment != kMonoSegment || buffer.offset != s.ScreenOffset) {
    s.ScreenSnowCheck = false;
    s.ScreenShadowActive = true;
    s.ScreenOffset = buffer.offset;
  }
  s.ShadowSegment = buffer.segment;
  s.ShadowOffset = buffer.offset;
  s.EnhancedKeyboard = pc::bios::EnhancedKeyboard();
}

uint8_t GetVideoMode() { return pc::bios::GetVideoMode(); }

uint16_t DetectAdapter() {
  const pc::bios::DisplayCombination dcc = pc::bios::ReadDisplayCombination();
  if (dcc.supported) {
    switch (dcc.activeDisplay) {
      case 0x0C: return 0x0600;
      case 0x0B: return 0x0601;
      case 0x08: return 0x0500;
      default: return 0x0501;
    }
  }
  const pc::bios::EgaInformation ega = pc::bios::GetEgaInformation();
  if (ega.Answered()) return static_cast<uint16_t>(0x0400 | ega.al);
  // The controller port is 3D4h on colour cards and 3B4h on monochrome ones; bit 6 tells them
  // apart, and D4h gives 0x03D4.
  const auto low = static_cast<uint8_t>(pc::bios::CrtControllerPort() & 0xFF);
  if ((low & 0x40) != 0) return static_cast<uint16_t>(0x0300 | low);
  // Port 3B4h: a Hercules card toggles the vertical sync in bit 7, an MDA does not.
  const uint8_t first = pc::bios::MonoStatus() & 0x80;
  // Bit 7 is polled up to 16384 times; no change means an MDA.
  for (int i = 0; i < 0x4000; ++i) {
    if ((pc::bios::MonoStatus() & 0x80) != first) {
      return (pc::bios::MonoStatus() & 0x30) == 0x10 ? 0x2110 : 0x0020;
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
    pc::bios::SetCgaModeControl(mode);
  } else if (adapterClass == kClassEga || adapterClass == kClassVga || adapterClass == kClassMcga) {
    pc::bios::SetBlinking(mode != 9);
  }
}

uint32_t ScreenStart() { return pc::Machine::Linear(Unit().ScreenSegment, Unit().ScreenOffset); }
uint32_t ScreenBytes() { return static_cast<uint32_t>(pc::bios::RowsOnScreen()) * 160; }

// Row 2, column 1 lies 160 bytes in. Nothing is clipped here: row 0 gives an address before the
// buffer, for which the copies then transfer nothing.
uint32_t ScreenAddress(int row, int col) {
  return ScreenStart() + static_cast<uint32_t>(((row - 1) * 80 + (col - 1)) * 2);
}

void CopyCellsIn(const uint8_t* source, uint32_t screenAddress, uint32_t count) {
  count = ClipCount(screenAddress, count);
  pc::Machine& m = pc::M();
  if (!Unit().ScreenSnowCheck) {
    std::memmove(m.Bytes(screenAddress), source, count * 2);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The cell is read from memory first, so only the store waits for the retrace.
    const uint8_t ch = source[i * 2];
    const uint8_t attr = source[i * 2 + 1];
    pc::bios::WaitForRetrace();
    m.Poke(screenAddress + i * 2, ch);
    m.Poke(screenAddress + i * 2 + 1, attr);
  }
}

void CopyCellsOut(uint32_t screenAddress, uint8_t* destination, uint32_t count) {
  count = ClipCount(screenAddress, count);
  pc::Machine& m = pc::M();
  if (!Unit().ScreenSnowCheck) {
    std::memmove(destination, m.Bytes(screenAddress), count * 2);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    pc::bios::WaitForRetrace();
    destination[i * 2] = m.Peek(screenAddress + i * 2);
    destination[i * 2 + 1] = m.Peek(screenAddress + i * 2 + 1);
  }
}

void WriteAttrRun(uint32_t count, int row, int col, uint8_t attribute) {
  ScreenState& s = Unit();
  pc::Machine& m = pc::M();
  const uint32_t start = pc::Machine::Linear(s.AttrSegment, 0);
  const int64_t cells = ScreenBytes() / 2;
  // Signed 64-bit keeps a start before the buffer negative: row 1, column 0 with 5 cells gives -1,
  // and cells 0 to 3 are written.
  const int64_t first = (static_cast<int64_t>(row) - 1) * 80 + (static_cast<int64_t>(col) - 1);
  // Cells before the buffer (a row or column of 0) and past its end are not written.
  for (int64_t cell = std::max<int64_t>(first, 0); cell < first + count && cell < cells; ++cell) {
    if (s.ScreenSnowCheck) pc::bios::WaitForRetrace();
    m.Poke(start + static_cast<uint32_t>(cell) * 2 + 1, attribute);
  }
}

void RefreshCells(uint32_t screenAddress, uint32_t count) {
  ScreenState& s = Unit();
  if (!s.ScreenShadowActive || count == 0) return;
  const uint32_t start = ScreenStart();
  if (screenAddress < start) {
    // Unlike in ClipCount, cells before the buffer are only cut off: 100 cells starting 160 bytes
    // early lose 80 and leave 20.
    const uint32_t before = (start - screenAddress + 1) / 2;
    if (before >= count) return;
    count -= before;
    screenAddress += before * 2;
  }
  count = ClipCount(screenAddress, count);
  if (count == 0) return;
  const uint32_t shadowStart = pc::Machine::Linear(s.ShadowSegment, s.ShadowOffset);
  // The linear address is turned back into an offset within the shadow's segment, the form the
  // update call is given.
  const auto offset = static_cast<uint16_t>(s.ShadowOffset + (screenAddress - shadowStart));
  pc::bios::UpdateDisplay({s.ShadowSegment, offset}, static_cast<uint16_t>(count));
}

uint8_t ScreenChar(int row, int col) { return pc::M().Peek(ScreenAddress(row, col)); }
uint8_t ScreenAttr(int row, int col) { return pc::M().Peek(ScreenAddress(row, col) + 1); }

}  // namespace screen
