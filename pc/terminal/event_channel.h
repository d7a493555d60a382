// The side channel's lines (pc/side_channel.h) on a descriptor the program was given: whoever
// started it (a server, a recorder) names the descriptor in LANTERN_EVENTS_FD and reads JSON
// lines from it, the first {"v":1}. A reader that goes away ends the channel, not the program.
#pragma once

#include <string>
#include <string_view>

namespace pc::terminal {

inline constexpr const char* kEventsFdVariable = "LANTERN_EVENTS_FD";

class EventChannel {
 public:
  EventChannel() = default;
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // value: LANTERN_EVENTS_FD's. Unset or empty opens nothing and is no error; otherwise false
  // with a one-line reason when it names no open descriptor. Writes the first line.
  bool Open(const char* value, std::string& error);
  bool open() const { return fd_ >= 0; }
  // One line; the newline is added.
  void Send(std::string_view line);

 private:
  int fd_ = -1;
};

}  // namespace pc::terminal
