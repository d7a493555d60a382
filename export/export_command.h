// lantern --export DIR [--force]: the tour's screens written as text, HTML and PNG, with an
// index and a handout, into DIR.
#pragma once

namespace exporter {

// Whether the command line asks for the export (it then belongs to ExportCommand).
bool WantsExport(int argc, const char* const* argv);

// Runs the export; the exit status: 0 done, 2 a bad command line or a folder that cannot be
// written, 70 the tour failed.
int ExportCommand(int argc, const char* const* argv);

// The lines the program's --help adds for the export.
const char* ExportHelp();

}  // namespace exporter
