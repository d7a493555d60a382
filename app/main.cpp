#include "app/presentation.h"
#include "pc/terminal/run.h"

int main(int argc, char** argv) {
  const pc::terminal::ProgramInfo info{
      "lantern", "1.0.0",
      "A full-screen sales presentation for the QUILLSTREAM service, with a commission calculator."};
  return pc::terminal::Run(argc, argv, info, app::Main);
}
