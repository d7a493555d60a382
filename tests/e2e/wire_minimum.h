// The least a terminal needs to be sent to go from one screen to another, counted from what it
// shows (cells as libvterm renders them): a cursor move to each run of changed cells (or the
// cells in between when that is shorter), one combined SGR with only the parameters whose
// visible effect changes, an erase for runs of blanks where the terminal has it, and the
// glyphs' bytes. A blank's foreground and a full block's background are free. No
// repeat-character.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace e2e {

struct WireTraits {
  bool erase = true;  // the terminal erases in the background colour (bce, ech, el)
};

// The traits of the terminal types the tests use.
WireTraits TraitsOf(const std::string& term);

std::size_t MinimumBytes(const std::vector<Cell>& before, const std::vector<Cell>& after, int rows, int cols,
                         const WireTraits& traits);

// Every cell of the terminal's screen, row by row.
std::vector<Cell> Snapshot(const PtyTerminal& t);

}  // namespace e2e
