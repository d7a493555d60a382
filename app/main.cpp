#include <cstdio>

#include "app/presentation.h"
#include "pc/terminal/options.h"
#include "pc/terminal/terminal_host.h"
#include "serve/serve.h"

int main(int argc, char** argv) {
  const pc::terminal::ProgramInfo info{
      "lantern", "1.0.0",
      "A full-screen sales presentation for the QUILLSTREAM service, with a commission calculator."};
  // The server runs this same program once per visitor, on a pty of its own.
  if (serve::Requested(argc, argv)) return serve::Main(argc, argv, info.name);
  const int status = pc::terminal::Run(argc, argv, info, app::Main);
  const pc::terminal::Options options = pc::terminal::ParseOptions(argc, argv);
  if (options.help && options.error.empty()) {
    std::printf("\n");
    serve::PrintHelp(info.name);
  }
  return status;
}
