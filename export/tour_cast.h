// The export's walk as a recording (tour.cast): every frame the program presents, composed by
// the terminal host's own frame writer as an 80 x 25 xterm would be sent it, at its time on
// the virtual clock, so the booth's pauses stay in; a marker at every pictured stop. The same
// walk gives the same bytes: no time stamp in the header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/terminal/cell_map.h"
#include "pc/terminal/frame_writer.h"

namespace exporter {

inline constexpr const char* kCastTerm = "xterm-256color";

class TourCast {
 public:
  // False when terminfo has no entry for kCastTerm.
  bool Start(std::string& error);
  // The screen as the program presents it at ms (the host's clock).
  void Frame(const pc::Display& display, uint64_t ms);
  // A marker where the last frame came: a stop is seen from its first frame on, while the
  // tour comes to it (and types on) only at the end of its pause.
  void Marker(std::string_view label);
  // The recording so far.
  const std::string& text() const { return text_; }
  // The marker times, in seconds, in order.
  const std::vector<double>& markers() const { return markers_; }

 private:
  double Seconds(uint64_t ms);

  std::optional<pc::terminal::CellMap> map_;
  std::optional<pc::terminal::FrameWriter> writer_;
  std::vector<uint8_t> cells_;
  std::vector<pc::terminal::TermCell> target_;
  bool blink_ = true;
  bool started_ = false;
  bool shown_ = false;  // a frame has been sent
  int cursorRow_ = -1, cursorCol_ = -1;
  bool cursorVisible_ = true;  // as a terminal starts
  std::optional<uint64_t> startMs_;
  double lastFrame_ = 0;
  std::string text_;
  std::vector<double> markers_;
};

}  // namespace exporter
