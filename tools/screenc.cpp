// screenc OUTDIR file.screen...: checks the screen text files and writes OUTDIR/screens/catalogue.{h,cpp}.
// Any fault stops the build: the message goes to stderr and the exit code is 1.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/catalogue_source.h"
#include "tools/screen_text.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: screenc OUTDIR file.screen...\n";
    return 1;
  }
  std::vector<tools::ScreenFile> files;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << path << ": cannot read\n";
      return 1;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tools::ScreenFile file{path, {}};
    std::string error;
    if (!tools::ParseScreenText(content, path, file.screen, error)) {
      std::cerr << error << '\n';
      return 1;
    }
    files.push_back(std::move(file));
  }
  std::string error;
  if (!tools::CheckCatalogue(files, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  const auto sources = tools::MakeCatalogueSources(std::move(files));
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "screens";
  if (!tools::WriteIfChanged(dir / "catalogue.h", sources.header, error) ||
      !tools::WriteIfChanged(dir / "catalogue.cpp", sources.source, error)) {
    std::cerr << error << '\n';
    return 1;
  }
  return 0;
}
