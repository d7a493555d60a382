// lantern --export DIR [--force]: the tour's screens written as text, HTML and PNG, with an
// index and a handout, into DIR.
#pragma once

#include <string_view>

namespace exporter {

// Whether the command line asks for the export (it then belongs to ExportCommand). Inline, so
// that a start without it runs none of the export's code.
inline bool WantsExport(int argc, const char* const* argv) {
  constexpr std::string_view option = "--export";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == option || arg.substr(0, option.size() + 1) == "--export=") return true;
  }
  return false;
}

// Runs the export; the exit status: 0 done, 2 a bad command line or a folder that cannot be
// written, 70 the tour failed.
int ExportCommand(int argc, const char* const* argv);

// The lines the program's --help adds for the export.
const char* ExportHelp();

}  // namespace exporter
