// Running a program on the terminal host: the command line, the checks that need no terminal,
// and one run of the program on a machine shown in the user's terminal.
#pragma once

#include <functional>

namespace pc {
struct TourScript;
}

namespace pc::terminal {

struct ProgramInfo {
  const char* name;
  const char* version;
  const char* summary;
  const char* moreHelp = nullptr;      // the program's own lines for --help, after the options
  const TourScript* tour = nullptr;    // what --tour walks; none: the option is refused
  // A program that runs at a booth reads --kiosk, --kiosk-exit and --reset-after from the
  // options itself, and says here what they do, for --help; none: the options are refused.
  const char* kioskHelp = nullptr;
};

// Parses the options (--mono, --color, --mute, --no-mouse, --tour, --kiosk, --help, --version), checks stdin, stdout and
// TERM, sets up the terminal, boots a Machine on the terminal host (installed with
// pc::SetMachine), runs program() until it ends (pc::ProcessExit, or a normal return, which
// ends as Halt(0)), restores the terminal, shows what was written to stderr meanwhile, and
// returns the exit status.
int Run(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& program);

}  // namespace pc::terminal
