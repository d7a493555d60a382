// Loaded into a program with LD_PRELOAD, records every write(2) to its standard output: one
// line with the byte count per call, in the file LANTERN_WRITE_LOG names. The end-to-end tests
// count the writes of each frame with it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction RealWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  return real;
}

int LogFd() {
  static const int fd = [] {
    const char* path = std::getenv("LANTERN_WRITE_LOG");
    return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  const ssize_t n = RealWrite()(fd, data, size);
  if (fd == STDOUT_FILENO && n > 0 && LogFd() >= 0) {
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%zd\n", n);
    if (length > 0) RealWrite()(LogFd(), line, static_cast<size_t>(length));
  }
  return n;
}
