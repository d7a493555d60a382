#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/help_text.h"
#include "app/kiosk.h"
#include "app/presentation.h"
#include "app/tour_script.h"
#include "app/what_if_command.h"
#include "export/export_command.h"
#include "main/programs.h"
#include "pc/terminal/options.h"
#include "pc/terminal/run.h"
#include "serve/serve.h"
#include "serve/session_sandbox.h"

namespace {

// The booth's settings from the command line; none when the presentation runs as it always has.
bool KioskFrom(const pc::terminal::Options& options, app::KioskSettings& settings) {
  if (!options.kiosk && options.resetAfterSeconds < 0) return false;
  settings.locked = options.kiosk;
  settings.exitKeys = options.kioskExit;
  settings.resetAfterSeconds =
      options.resetAfterSeconds >= 0 ? options.resetAfterSeconds : app::kDefaultResetAfterSeconds;
  return true;
}

// --serve and --export: each is a program of its own (main/programs.h), given this command
// line as it is. Answers only when it cannot be started.
int HandOver(const char* name, const char* option, const char* what, char** argv) {
  std::string looked;
  const std::string program = programs::FindBesideSelf(LANTERN_HELPERS_FROM_PRESENTATION, name, looked);
  if (program.empty()) {
    std::fprintf(stderr, "lantern: %s needs the %s program, which is not installed (looked for %s)\n", option, what,
                 looked.c_str());
    return programs::kProgramMissing;
  }
  execv(program.c_str(), argv);
  std::fprintf(stderr, "lantern: cannot start the %s program %s: %s\n", what, program.c_str(), std::strerror(errno));
  return programs::kProgramMissing;
}

}  // namespace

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
  if (exporter::WantsExport(argc, argv)) return HandOver(programs::kExportName, "--export", "export", argv);
  if (app::WantsWhatIf(argc, argv)) return app::WhatIfCommand(argc, argv);
  pc::terminal::ProgramInfo info{
      "lantern", "1.0.0",
      "A full-screen sales presentation for the QUILLSTREAM service, with a commission calculator.",
      app::kHelpText, &app::PresentationTour()};
  info.kioskHelp = app::kKioskHelpText;
  // The server runs this program once per visitor, on a pty of its own.
  if (serve::Requested(argc, argv)) return HandOver(programs::kServerName, "--serve", "server", argv);
  const pc::terminal::Options options = pc::terminal::ParseOptions(argc, argv);
  app::KioskSettings kiosk;
  const bool atBooth = KioskFrom(options, kiosk);
  const int status = pc::terminal::Run(argc, argv, info, [&] {
    if (!atBooth) {
      app::Main();
      return;
    }
    app::RunKiosk(kiosk);
  });
  if (status == 0 && options.help && options.error.empty()) {
    std::fputs(exporter::ExportHelp(), stdout);
    std::printf("\n");
    serve::PrintHelp(info.name);
    if (std::fflush(stdout) != 0) return 74;
  }
  return status;
}
