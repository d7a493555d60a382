#include <cstdio>
#include <string>
#include <string_view>

#include "app/help_text.h"
#include "app/presentation.h"
#include "app/tour_script.h"
#include "app/what_if_command.h"
#include "export/export_command.h"
#include "pc/terminal/options.h"
#include "pc/terminal/run.h"
#include "serve/serve.h"
#include "serve/session_sandbox.h"

int main(int argc, char** argv) {
  // A visitor's session of the server: its system-call filter first, before any input.
  if (argc > 1 && std::string_view(argv[1]) == serve::kSessionSandboxArgument) {
    std::string error;
    if (!serve::EnterSessionSandbox(error)) {
      std::fprintf(stderr, "lantern: %s\n", error.c_str());
      return 70;
    }
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  // The export and the calculator on the command line run headless: no terminal is needed
  // or touched.
  if (exporter::WantsExport(argc, argv)) return exporter::ExportCommand(argc, argv);
  if (app::WantsWhatIf(argc, argv)) return app::WhatIfCommand(argc, argv);
  const pc::terminal::ProgramInfo info{
      "lantern", "1.0.0",
      "A full-screen sales presentation for the QUILLSTREAM service, with a commission calculator.",
      app::kHelpText, &app::PresentationTour()};
  // The server runs this same program once per visitor, on a pty of its own.
  if (serve::Requested(argc, argv)) return serve::Main(argc, argv, info.name);
  const int status = pc::terminal::Run(argc, argv, info, app::Main);
  const pc::terminal::Options options = pc::terminal::ParseOptions(argc, argv);
  if (status == 0 && options.help && options.error.empty()) {
    std::fputs(exporter::ExportHelp(), stdout);
    std::printf("\n");
    serve::PrintHelp(info.name);
    if (std::fflush(stdout) != 0) return 74;
  }
  return status;
}
