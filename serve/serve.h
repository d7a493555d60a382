// lantern --serve: the presentation for web browsers. Every WebSocket connection from the
// server's page gets a program of its own on its own pseudo-terminal; the page shows it in a
// terminal emulator at the visitor's window size.
#pragma once

#include <string>

#include "serve/options.h"

namespace serve {

// The private first argument of a session's program: the server's request that the program
// installs its system-call filter (serve/session_sandbox.h) before anything else.
inline constexpr const char* kSessionSandboxArgument = "--lantern-session-sandbox";

// True when the command line asks for the server: --serve anywhere in it.
inline bool Requested(int argc, const char* const* argv) { return ServeRequested(argc, argv); }

// Runs the server until SIGINT, SIGTERM or SIGHUP, every session running `program` (an
// absolute path); answers the exit status (2 for a bad command line, 69 when it cannot
// listen).
int Main(int argc, const char* const* argv, const char* name, const std::string& program);

// The server's part of --help.
void PrintHelp(const char* name);

}  // namespace serve
