#include "pc/terminal/event_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

#include "pc/side_channel.h"

namespace pc::terminal {
namespace {

// write without SIGPIPE, whose handler would end the program: on a socket send says so; on
// a pipe the signal is held back while the write runs and taken away if it came.
ssize_t WriteQuietly(int fd, const char* data, std::size_t size) {
  const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
  if (sent >= 0 || errno != ENOTSOCK) return sent;
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const ssize_t n = write(fd, data, size);
  const int why = errno;
  if (n < 0 && why == EPIPE) {
    const timespec none = {0, 0};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = why;
  return n;
}

}  // namespace

EventChannel::~EventChannel() {
  if (fd_ >= 0) close(fd_);
}

bool EventChannel::Open(const char* value, std::string& error) {
  if (value == nullptr || *value == '\0') return true;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3 || fcntl(fd, F_GETFD) < 0) {
    error = std::string(kEventsFdVariable) + " is '" + std::string(text) + "', not an open descriptor above 2";
    return false;
  }
  // Not handed on to anything the program starts.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  Send(kSideChannelHello);
  return true;
}

void EventChannel::Send(std::string_view line) {
  if (fd_ < 0) return;
  std::string bytes(line);
  bytes += '\n';
  std::string_view left = bytes;
  while (!left.empty()) {
    const ssize_t n = WriteQuietly(fd_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reader has gone (or cannot take more): the program goes on without it.
      close(fd_);
      fd_ = -1;
      return;
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace pc::terminal
