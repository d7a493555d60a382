// The terminal host: shows the machine's visible screen in the user's terminal and feeds it
// the keys the user types, as a PC keyboard gives them (the bytes read from the tty go
// through a KeyDecoder).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/tour.h"
#include "pc/side_channel.h"
#include "pc/terminal/asciicast.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/cell_map.h"
#include "pc/terminal/event_channel.h"
#include "pc/terminal/frame_writer.h"
#include "pc/terminal/key_decoder.h"
#include "pc/terminal/mouse_report.h"
#include "pc/terminal/screen_fit.h"
#include "pc/terminal/terminal_session.h"

namespace pc::terminal {

class TerminalHost final : public Host, public EventListener {
 public:
  // The session must be open.
  TerminalHost(TerminalSession& session, bool mute);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void Present(const Display& display) override;
  void WaitForKeys(Machine& machine, int ms) override;
  uint64_t Now() override;
  uint64_t Steady() override;
  void Sleep(Machine& machine, int ms) override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override {}

  // Types the tour for the program whenever it waits and the user has left the keys and the
  // mouse alone (a minute after the last time they did).
  void StartTour(const TourScript& script, int seconds);
  // The terminal's cursor shows on the focus (the highlighted item) even while the PC's is
  // hidden, for a screen reader or a braille display to follow; where the terminal cannot
  // hide its cursor, it stands there anyway.
  void FollowFocus(bool on) { followFocus_ = on; }
  // The side channel's lines go to channel, and the frames, sizes and page markers of the
  // session to recorder (either may be null); the recording starts here, at the terminal's
  // size of now.
  void Listen(EventChannel* channel, CastRecorder* recorder, const std::string& term);
  bool listening() const { return channel_ != nullptr || recorder_ != nullptr; }
  void Heard(const ProgramEvent& event) override;

 private:
  void Paint(const uint8_t* cells, const Display& display, bool force);
  void Layout(const uint8_t* cells, const Display& display, bool full);
  void NoticeLayout(int rows);
  void Send();
  // Waits for input or a signal; the number of descriptors ready, 0 at the time-out.
  int Poll(int timeout, bool& input, bool& wake, bool& hangUp);
  // True when keys held behind the notice have just gone to the machine.
  bool ServiceSignals(Machine& machine);
  // Reads what the terminal has sent, and the rest of a key begun; true when a key or a mouse
  // action reached the machine (or waits behind the notice).
  bool DrainKeys(Machine& machine);
  void Apply(Machine& machine, const std::vector<KeyEvent>& events);
  // A key for the machine, or for later while the notice hides the screen.
  void Push(Machine& machine, uint8_t ch, uint8_t scan = 0);
  // The user has typed or used the mouse: the machine and the tour hear of it.
  void UserActed(Machine& machine);
  void ApplyMouse(Machine& machine, const MouseReport& report);
  void Resize();
  KeyDecoder& Decoder();

  TerminalSession& session_;
  bool mute_;
  bool followFocus_ = false;
  std::optional<KeyDecoder> decoder_;  // built after the first frame, which need not wait for it
  CellMap map_;
  FrameWriter writer_;
  // What the terminal shows: the cells last presented (character, attribute), the display
  // state they were presented with, and the terminal size they were laid out for.
  std::vector<uint8_t> cells_;
  Display state_;
  int termRows_ = 0, termCols_ = 0;
  bool valid_ = false;
  bool notice_ = false;  // the terminal is too small and shows the notice
  ScreenFit fit_;        // where the screen last went in the terminal
  // Keys typed while the notice shows: acted on once the screen can be seen again, not unseen.
  std::deque<PcKey> held_;
  std::vector<TermCell> target_;  // the whole terminal as it should look
  std::vector<uint8_t> rowsChanged_;  // of target_ since the last frame: one flag a terminal row
  std::string frame_;             // the bytes of one update, written at once
  std::string wire_;              // and with the synchronized-output marks and the question
  bool syncAsked_ = false;        // the terminal asked whether it has synchronized output
  bool sync_ = false;             // it has: each frame goes between its begin and end marks
  long long offsetMinute_ = -1;   // the minute utcOffset_ was looked up in
  long utcOffset_ = 0;            // seconds east of UTC
  int epoll_ = -1;                // the terminal's input and the signal pipe
  bool mouseActed_ = false;  // a mouse report since the keys were last drained
  std::unique_ptr<Tour> tour_;
  EventChannel* channel_ = nullptr;
  CastRecorder* recorder_ = nullptr;
  std::string markedPage_;  // the page last marked in the recording
};

}  // namespace pc::terminal
