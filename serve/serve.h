// lantern --serve: the presentation for web browsers. Every WebSocket connection from the
// server's page gets a program of its own on its own pseudo-terminal; the page shows it in a
// terminal emulator at the visitor's window size.
#pragma once

namespace serve {

// True when the command line asks for the server: --serve anywhere in it.
bool Requested(int argc, const char* const* argv);

// Runs the server until SIGINT, SIGTERM or SIGHUP; answers the exit status (2 for a bad
// command line, 1 when it cannot listen).
int Main(int argc, const char* const* argv, const char* name);

// The server's part of --help.
void PrintHelp(const char* name);

}  // namespace serve
