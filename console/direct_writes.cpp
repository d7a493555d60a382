// Writes straight into the screen buffer at VideoSegment:VideoOffset, each cell access timed to
// the display retrace when SnowCheck is on, and the multitasker's shadow buffer that needs a
// refresh call after a batch of writes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/console_layer.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace console {
namespace {

constexpr uint16_t kRefreshCount = 4000;

uint32_t BufferStart() { return pc::Machine::Linear(Unit().VideoSegment, Unit().VideoOffset); }
uint32_t BufferBytes() { return static_cast<uint32_t>(ScreenRows()) * 160; }

// True when the two-byte cell at address lies wholly inside the screen buffer. Runs that pass
// the buffer's end (or start before it) are clipped cell by cell rather than written outside.
bool InBuffer(uint32_t address) {
  const uint32_t offset = address - BufferStart();  // wraps to a huge value below the start
  return offset < BufferBytes() && BufferBytes() - offset >= 2;
}

// The cells of a run of count cells from address that lie wholly inside the buffer: they are
// always one stretch, from cell `first` on.
struct Span {
  uint32_t first = 0;
  uint32_t count = 0;
};

Span Clip(uint32_t address, uint32_t count) {
  const int64_t offset = static_cast<int64_t>(address) - static_cast<int64_t>(BufferStart());
  const int64_t bytes = BufferBytes();
  // Cell i is inside when 0 <= offset + 2i and offset + 2i + 2 <= bytes.
  const int64_t first = offset >= 0 ? 0 : (-offset + 1) / 2;
  const int64_t room = bytes - offset - 2;
  const int64_t last = room < 0 ? -1 : room / 2;  // the last cell inside, or -1
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(count), last + 1);
  Span span;
  if (end > first) {
    span.first = static_cast<uint32_t>(first);
    span.count = static_cast<uint32_t>(end - first);
  }
  return span;
}

void StoreCell(uint32_t address, uint8_t ch, uint8_t attr) {
  if (!InBuffer(address)) return;
  if (Unit().SnowCheck) pc::bios::WaitForRetrace();
  pc::M().PokeWord(address, static_cast<uint16_t>(ch | (attr << 8)));
}

}  // namespace

uint32_t CellAddress(uint16_t row, uint16_t col) {
  // A row or column of 0 names a cell before the buffer; the address wraps and is clipped.
  const int32_t offset = (static_cast<int32_t>(row) - 1) * 160 + (static_cast<int32_t>(col) - 1) * 2;
  return BufferStart() + static_cast<uint32_t>(offset);
}

void WriteString(std::string_view text, uint16_t row, uint16_t col, uint8_t attr) {
  uint32_t address = CellAddress(row, col);
  if (!Unit().SnowCheck) {
    // One pass over the part of the run inside the buffer, without per-cell checks.
    const Span span = Clip(address, static_cast<uint32_t>(text.size()));
    uint8_t* cells = pc::M().Bytes(address + span.first * 2);
    for (uint32_t i = 0; i < span.count; ++i) {
      cells[i * 2] = static_cast<uint8_t>(text[span.first + i]);
      cells[i * 2 + 1] = attr;
    }
    return;
  }
  // Past column 80 the run goes on at the start of the next row.
  for (char c : text) {
    StoreCell(address, static_cast<uint8_t>(c), attr);
    address += 2;
  }
}

void WriteAttr(uint16_t count, uint16_t row, uint16_t col, uint8_t attr) {
  pc::Machine& m = pc::M();
  uint32_t address = CellAddress(row, col);
  for (uint16_t i = 0; i < count; ++i, address += 2) {
    if (!InBuffer(address)) continue;
    if (Unit().SnowCheck) pc::bios::WaitForRetrace();
    m.Poke(address + 1, attr);
  }
}

void CopyFromScreen(uint32_t source, uint8_t* destination, uint16_t count) {
  pc::Machine& m = pc::M();
  if (!Unit().SnowCheck) {
    for (uint16_t i = 0; i < count; ++i) {
      const uint32_t address = source + i * 2u;
      if (InBuffer(address)) std::memcpy(destination + i * 2u, m.Bytes(address), 2);
    }
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t address = source + i * 2u;
    if (!InBuffer(address)) continue;
    pc::bios::WaitForRetrace();
    const uint16_t cell = m.PeekWord(address);  // the load falls into the retrace
    destination[i * 2u] = static_cast<uint8_t>(cell & 0xFF);
    destination[i * 2u + 1] = static_cast<uint8_t>(cell >> 8);
  }
}

void CopyToScreen(const uint8_t* source, uint32_t destination, uint16_t count) {
  if (!Unit().SnowCheck) {
    const Span span = Clip(destination, count);
    std::memcpy(pc::M().Bytes(destination + span.first * 2), source + span.first * 2, span.count * 2);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // The buffer cell is loaded first so that only the store waits for the retrace.
    StoreCell(destination + i * 2u, source[i * 2u], source[i * 2u + 1]);
  }
}

void RefreshScreen() {
  ConsoleState& s = Unit();
  if (!s.ShadowBufferActive) return;
  pc::bios::UpdateDisplay({s.VideoSegment, s.VideoOffset}, kRefreshCount);
}

void DetectShadowBuffer() {
  ConsoleState& s = Unit();
  s.ShadowBufferActive = false;
  const pc::bios::FarAddress passed{s.VideoSegment, 0};
  const pc::bios::FarAddress buffer = pc::bios::GetVideoBuffer(passed);
  s.VideoSegment = buffer.segment;
  if (buffer != passed) {
    s.VideoOffset = buffer.offset;
    s.SnowCheck = false;
    s.ShadowBufferActive = true;
  }
}

}  // namespace console
