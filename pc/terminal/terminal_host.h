// The terminal host: shows the machine's visible screen in the user's terminal through
// ncursesw and feeds it the keys the user types, as a PC keyboard gives them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/cell_map.h"
#include "pc/terminal/frame_writer.h"
#include "pc/terminal/key_map.h"
#include "pc/terminal/terminal_session.h"

namespace pc::terminal {

struct ProgramInfo {
  const char* name;
  const char* version;
  const char* summary;
};

// Parses the options (--mono, --color, --mute, --help, --version), checks stdin, stdout and
// TERM, sets up the terminal, boots a Machine on the terminal host (installed with
// pc::SetMachine), runs program() until it ends (pc::ProcessExit, or a normal return, which
// ends as Halt(0)), restores the terminal, shows what was written to stderr meanwhile, and
// returns the exit status.
int Run(int argc, char** argv, const ProgramInfo& info, void (*program)());

class TerminalHost final : public Host {
 public:
  // The session must be open.
  TerminalHost(TerminalSession& session, bool mute);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void Present(const Display& display) override;
  void WaitForKeys(Machine& machine, int ms) override;
  uint64_t Now() override;
  void Sleep(int ms) override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override {}

 private:
  void Paint(const uint8_t* cells, const Display& display, bool force);
  void Layout(const uint8_t* cells, const Display& display, bool full);
  void NoticeLayout(int rows);
  void Send();
  // Waits for input or a signal; the number of descriptors ready, 0 at the time-out.
  int Poll(int timeout, bool& input, bool& wake, bool& hangUp);
  void ServiceSignals();
  bool DrainKeys(Machine& machine);
  void Escape(Machine& machine);
  void Resize();
  const KeyMap& Keys();

  TerminalSession& session_;
  bool mute_;
  std::optional<KeyMap> keys_;  // built after the first frame, which need not wait for it
  CellMap map_;
  FrameWriter writer_;
  // What the terminal shows: the cells last presented (character, attribute), the display
  // state they were presented with, and the terminal size they were laid out for.
  std::vector<uint8_t> cells_;
  Display state_;
  int termRows_ = 0, termCols_ = 0;
  bool valid_ = false;
  bool notice_ = false;  // the terminal is too small and shows the notice
  std::vector<TermCell> target_;  // the whole terminal as it should look
  std::string frame_;             // the bytes of one update, written at once
  long long offsetMinute_ = -1;   // the minute utcOffset_ was looked up in
  long utcOffset_ = 0;            // seconds east of UTC
  int epoll_ = -1;                // the terminal's input and the signal pipe
};

}  // namespace pc::terminal
