// The terminal host: shows the machine's visible screen in the user's terminal through
// ncursesw and feeds it the keys the user types, as a PC keyboard gives them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.h"
#include "pc/tour.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/key_map.h"
#include "pc/terminal/mouse_report.h"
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

  // Types the tour for the program whenever it waits and the user has left the keys and the
  // mouse alone (a minute after the last time they did).
  void StartTour(const TourScript& script, int seconds);

 private:
  void Paint(const uint8_t* cells, const Display& display, bool force);
  void ServiceSignals(Machine& machine);
  bool DrainKeys(Machine& machine);
  void Escape(Machine& machine);
  // The rest of a mouse report, after its "Esc [ <" (sgr) or "Esc [ M"; true when it was one.
  bool ReadMouseReport(Machine& machine, bool sgr);
  void ApplyMouse(Machine& machine, const MouseReport& report);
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
  bool kmousIsSgr_ = false;  // the entry's mouse string, which ncurses reports as KEY_MOUSE
  bool mouseActed_ = false;  // a mouse report since the keys were last drained
  std::unique_ptr<Tour> tour_;
};

}  // namespace pc::terminal
