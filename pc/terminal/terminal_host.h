// The terminal host: shows the machine's visible screen in the user's terminal through
// ncursesw and feeds it the keys the user types, as a PC keyboard gives them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/key_map.h"
#include "pc/terminal/terminal_session.h"

namespace pc::terminal {

class TerminalHost final : public Host {
 public:
  // The session must be open.
  TerminalHost(TerminalSession& session, bool mute);

  void Present(const Display& display) override;
  void WaitForKeys(Machine& machine, int ms) override;
  uint64_t Now() override;
  void Sleep(Machine& machine, int ms) override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override {}

 private:
  void Paint(const uint8_t* cells, const Display& display, bool force);
  void ServiceSignals(Machine& machine);
  bool DrainKeys(Machine& machine);
  void Escape(Machine& machine);
  void Resize();
  void ShowNotice(int termRows, int termCols, int rows);
  void PaintBorder(const Display& display, int top, int left);
  void PutCell(int y, int x, uint8_t ch, uint8_t attr, const Display& display);
  short PairFor(int fg, int bg);

  TerminalSession& session_;
  bool mute_;
  KeyMap keys_;
  // What the terminal shows: the cells last presented (character, attribute), the display
  // state they were presented with, and the terminal size they were laid out for.
  std::vector<uint8_t> cells_;
  Display state_;
  int termRows_ = 0, termCols_ = 0;
  CursorLook cursor_ = CursorLook::Hidden;
  bool valid_ = false;
  std::array<short, 256> pairs_{};  // colour pair per terminal fg * 16 + bg; 0: none yet
  int nextPair_ = 1;
  std::array<bool, 256> encodable_{};  // the locale has the character's glyph
};

}  // namespace pc::terminal
