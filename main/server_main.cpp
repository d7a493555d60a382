// The lantern-serve program: the web server, which `lantern --serve` hands over to with its
// command line unchanged. Its sessions run the presentation program, found from this one.
#include <cstdio>
#include <string>

#include "main/programs.h"
#include "serve/serve.h"

int main(int argc, char** argv) {
  std::string looked;
  const std::string presentation =
      programs::FindBesideSelf(LANTERN_PRESENTATION_FROM_SERVER, programs::kPresentationName, looked);
  if (presentation.empty()) {
    std::fprintf(stderr, "lantern: the presentation program for the sessions is missing (looked for %s)\n",
                 looked.c_str());
    return programs::kProgramMissing;
  }
  return serve::Main(argc, argv, programs::kPresentationName, presentation);
}
