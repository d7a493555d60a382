// What a session's program says it shows (its side channel, docs/side-channel.md), read from
// the socket the server gives it and turned into the page's text messages: {"page":{...}} when
// a page was painted, {"focus":{...}} when the highlight or the field being edited moved. The
// page speaks them in its screen-reader mode; nothing is guessed from the screen's bytes.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/streambuf.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The page's message for one line of the channel, or none: the version line, a kind of line
// the page does not use, and anything malformed give none. Texts are copied, never passed
// through: what the program writes cannot become anything but strings and numbers.
std::optional<std::string> ControlMessage(std::string_view line);

class Announcements : public std::enable_shared_from_this<Announcements> {
 public:
  // Every message, as it is heard. The session sends it to its visitor; whoever else watches
  // the session (its followers) gets the same ones from the same call.
  using Deliver = std::function<void(const std::string& message)>;

  // A connected pair of sockets: ours to read, the program's to write (both close-on-exec;
  // SpawnOnPty gives the program its end as descriptor 3).
  static bool MakeChannel(int& ours, int& theirs, std::string& error);

  Announcements(boost::asio::io_context& io, int ours, Deliver deliver);
  void Start();
  void Stop();

  // The last page and the last focus, in that order: what someone who starts watching the
  // session now is told first.
  std::vector<std::string> Current() const;

  static constexpr std::size_t kMaxLine = 64 * 1024;

 private:
  void Read();
  void Heard(const std::string& line);

  boost::asio::posix::stream_descriptor socket_;
  boost::asio::streambuf buffer_;
  Deliver deliver_;
  std::string page_, focus_;
  bool stopped_ = false;
};

}  // namespace serve
