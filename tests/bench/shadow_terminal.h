// A terminal emulator (libvterm) fed the same bytes as the one the program writes to, read as
// the byte floor reads a terminal: the cells with their colours as given (colour numbers, not
// what they look like), the cursor and whether it shows, and the pen the last SGR left.
#pragma once

#include <string>
#include <string_view>

#include "tests/bench/byte_floor.h"

struct VTerm;
struct VTermScreen;

namespace bench {

class ShadowTerminal {
 public:
  ShadowTerminal(int rows, int cols);
  ~ShadowTerminal();
  ShadowTerminal(const ShadowTerminal&) = delete;
  ShadowTerminal& operator=(const ShadowTerminal&) = delete;

  void Feed(std::string_view bytes);
  Screen Now() const;

 private:
  friend struct ShadowCallbacks;
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  std::string fed_;  // everything so far, for a look at whether the cursor waits to wrap
  bool cursorVisible_ = true;
};

}  // namespace bench
