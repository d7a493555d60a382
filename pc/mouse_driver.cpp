#include "pc/mouse_driver.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

void MouseDriver::MoveTo(int col, int row) {
  const auto clamp = [](int v, uint16_t lo, uint16_t hi) {
    return static_cast<uint16_t>(std::clamp(v, static_cast<int>(lo), static_cast<int>(hi)));
  };
  x_ = clamp(col * kCellPoints, minX_, maxX_);
  y_ = clamp(row * kCellPoints, minY_, maxY_);
}

void MouseDriver::Press(int button) {
  if (button < 0 || button >= kButtons) return;
  const auto b = static_cast<std::size_t>(button);
  buttons_ = static_cast<uint8_t>(buttons_ | (1u << b));
  presses_[b] = {static_cast<uint16_t>(presses_[b].count + 1), x_, y_};
}

void MouseDriver::Release(int button) {
  if (button < 0 || button >= kButtons) return;
  const auto b = static_cast<std::size_t>(button);
  if ((buttons_ & (1u << b)) == 0) return;  // a release without its press is no event
  buttons_ = static_cast<uint8_t>(buttons_ & ~(1u << b));
  releases_[b] = {static_cast<uint16_t>(releases_[b].count + 1), x_, y_};
}

void MouseDriver::Wheel(int notches) { wheel_ = std::clamp(wheel_ + notches, -128, 127); }

void MouseDriver::Reset() {
  // The pointer in the middle of the screen, free to go anywhere on it.
  minX_ = 0;
  maxX_ = 639;
  minY_ = 0;
  maxY_ = 199;
  x_ = 320;
  y_ = 100;
  buttons_ = 0;
  wheel_ = 0;
  wheelEnabled_ = false;
  visible_ = -1;
  presses_ = {};
  releases_ = {};
}

void MouseDriver::Int33(Regs& regs) {
  const uint16_t function = regs.ax;
  if (!present_) {
    // No driver: the reset reports none; anything else finds nothing behind the vector.
    if (function == 0x0000 || function == 0x0021) regs.ax = 0;
    return;
  }
  switch (function) {
    case 0x0000:  // reset and status
    case 0x0021:  // software reset
      Reset();
      regs.ax = 0xFFFF;
      regs.bx = kButtons;
      break;
    case 0x0001:  // show the pointer
      if (visible_ < 0) ++visible_;
      break;
    case 0x0002:  // hide the pointer
      --visible_;
      break;
    case 0x0003:  // position and buttons; with the wheel extension, its movement in BH
      regs.bx = buttons_;
      if (wheelEnabled_) {
        regs.setBh(static_cast<uint8_t>(static_cast<int8_t>(wheel_)));
        wheel_ = 0;
      }
      regs.cx = x_;
      regs.dx = y_;
      break;
    case 0x0004:  // set the position
      x_ = std::clamp(regs.cx, minX_, maxX_);
      y_ = std::clamp(regs.dx, minY_, maxY_);
      break;
    case 0x0005:    // presses of button BX since the last call, and where the last one was
    case 0x0006: {  // releases, the same
      if (regs.bx >= kButtons) break;
      Count& c = (function == 0x0005 ? presses_ : releases_)[regs.bx];
      regs.ax = buttons_;
      regs.bx = c.count;
      regs.cx = c.x;
      regs.dx = c.y;
      c.count = 0;
      break;
    }
    case 0x0007:  // horizontal range
    case 0x0008:  // vertical range
    {
      const uint16_t lo = std::min(regs.cx, regs.dx), hi = std::max(regs.cx, regs.dx);
      if (function == 0x0007) {
        minX_ = lo;
        maxX_ = hi;
        x_ = std::clamp(x_, lo, hi);
      } else {
        minY_ = lo;
        maxY_ = hi;
        y_ = std::clamp(y_, lo, hi);
      }
      break;
    }
    case 0x0011:  // the wheel extension: there, and from now on reported by function 03h
      wheelEnabled_ = true;
      wheel_ = 0;
      regs.ax = kWheelSignature;
      regs.cx = 0x0001;  // a vertical wheel
      break;
    default:
      break;
  }
}

}  // namespace pc
