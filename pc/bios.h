// The BIOS services, BIOS data area words and display ports the units use, one typed function
// each, on the current machine. The units keep their own state and decide what the answers
// mean; only the register plumbing lives here.
#pragma once

#include <cstdint>

namespace pc::bios {

// --- INT 10h ---

// Function 0Fh: the current video mode (AL).
uint8_t GetVideoMode();
// Function 01h: the cursor shape, first scan line in the high byte; 0x2020 hides it.
void SetCursorShape(uint16_t shape);
// Function 0Bh with BH = 0: the border (overscan) colour.
void SetBorderColor(uint8_t color);
// Function 1003h: attribute bit 7 blinks (true) or selects bright backgrounds (false).
void SetBlinking(bool blink);

// Function 12h with BL = 10h, CX preset to 0xFFFF: what comes back. An EGA or later BIOS
// changes BL and CX; AL is whatever that BIOS leaves there.
struct EgaInformation {
  uint8_t al = 0;
  uint8_t bl = 0x10;
  uint16_t cx = 0xFFFF;
  bool Answered() const { return bl != 0x10; }
};
EgaInformation GetEgaInformation();

// Function 1A00h: the display combination; supported when AL comes back as 1Ah, with the
// active display's code in BL.
struct DisplayCombination {
  bool supported = false;
  uint8_t activeDisplay = 0;
};
DisplayCombination ReadDisplayCombination();

// A segment:offset address.
struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FarAddress&) const = default;
};
// Function FEh, a multitasker's get-video-buffer call: hands the screen buffer's address in
// and gets the buffer to write back; without a multitasker the same address comes back.
FarAddress GetVideoBuffer(FarAddress screen);
// Function FFh, a multitasker's update-display call: `cells` cells of the shadow buffer from
// `start` reach the display.
void UpdateDisplay(FarAddress start, uint16_t cells);

// --- BIOS data area ---

uint16_t CursorShape();          // 0040:0060
uint16_t CrtControllerPort();    // 0040:0063: 0x3D4 colour, 0x3B4 monochrome
// 0040:0084, rows on screen minus one, kept by EGA and later BIOSes: 25 when it is 0.
uint8_t RowsOnScreen();
bool EnhancedKeyboard();         // bit 4 of 0040:0096
uint8_t KeyboardFlags();         // 0040:0017: toggle states in bits 4-7, Num Lock bit 5
void SetKeyboardFlags(uint8_t flags);

// --- ports ---

// 3DAh, the CGA status register: bit 0 horizontal retrace (display disabled), bit 3 vertical.
inline constexpr uint8_t kHorizontalRetrace = 0x01;
inline constexpr uint8_t kVerticalRetrace = 0x08;
uint8_t CgaStatus();
// 3D8h, the CGA mode-control register.
void SetCgaModeControl(uint8_t value);
// 3BAh, the monochrome status register: bit 7 vertical sync on Hercules cards.
uint8_t MonoStatus();

// Returns when one screen access does not disturb a CGA's display: at once during a vertical
// retrace, otherwise at the start of the next horizontal retrace. A status port that never
// changes would hold the program for ever, so the wait gives up after kRetraceReadLimit reads
// and the access goes ahead. The PC held interrupts off from the first read to the access; the
// model has none to hold.
inline constexpr int kRetraceReadLimit = 65536;
void WaitForRetrace();

}  // namespace pc::bios
