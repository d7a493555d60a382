// The system-call filter of a session's program. The server starts every session with
// kSessionSandboxArgument first in its fixed argument list; the program then installs the
// filter itself, before anything else it does, so that it reads no input without it. What it
// allows is what the program needs on its pty: reading and writing descriptors it has,
// waiting, its signals, memory (never executable), opening files only to read them (and
// the unnamed temporary file that holds its stderr), the terminal's own requests, and
// signals only to its own process group. No program can be started, no process made, no
// socket opened, no process traced: a call outside the list ends the program at once, as
// SIGSYS does.
#pragma once

#include <string>

namespace serve {

// Installs the filter; false with the reason when the kernel or the library refuses it.
bool EnterSessionSandbox(std::string& error);

}  // namespace serve
