// The PC's mouse driver, as a program reached it through INT 33h: a pointer on a virtual
// screen of 640 x 200 points in the 80 x 25 text modes (8 points a cell each way), up to three
// buttons with their press and release counts, and the wheel of the usual wheel extension
// (function 11h says it is there; function 03h hands its movement out in BH). The host moves
// it; the program only reads it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct Regs;

class MouseDriver {
 public:
  static constexpr int kButtons = 3;  // left, right, middle: bits 0, 1, 2
  static constexpr int kCellPoints = 8;
  static constexpr uint16_t kWheelSignature = 0x574D;  // "WM", the answer to function 11h

  // Without a mouse (the host has none, or it was turned off) function 00h says so, and every
  // other function leaves the registers alone, as with no driver loaded.
  explicit MouseDriver(bool present = false) : present_(present) {}
  bool present() const { return present_; }
  void SetPresent(bool present) { present_ = present; }

  // --- the host: what the user did, in text cells counted from 0 ---
  void MoveTo(int col, int row);
  void Press(int button);    // 0 left, 1 right, 2 middle
  void Release(int button);
  void Wheel(int notches);   // negative: away from the user (up)

  // --- INT 33h ---
  void Int33(Regs& regs);

  // The state as the program would read it, for tests and the host.
  uint16_t x() const { return x_; }
  uint16_t y() const { return y_; }
  uint8_t buttons() const { return buttons_; }
  int visible() const { return visible_; }

 private:
  void Reset();

  bool present_;
  uint16_t x_ = 0, y_ = 0;
  uint16_t minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 199;
  uint8_t buttons_ = 0;
  int wheel_ = 0;
  bool wheelEnabled_ = false;
  int visible_ = -1;  // the show counter: the pointer shows when it reaches 0
  struct Count {
    uint16_t count = 0;
    uint16_t x = 0, y = 0;  // where the last one happened
  };
  std::array<Count, kButtons> presses_{};
  std::array<Count, kButtons> releases_{};
};

}  // namespace pc
