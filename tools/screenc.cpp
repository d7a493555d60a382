// screenc OUTDIR file.screen...: checks the screen text files and writes OUTDIR/screens/catalogue.{h,cpp}.
// Any fault stops the build: the message goes to stderr and the exit code is 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/catalogue_source.h"
#include "tools/screen_text.h"

namespace {

// Far above any screen (25 rows of 80 glyphs of at most 3 bytes, twice, and the keys); a file
// this large is not one, and reading on would only exhaust memory (a device, say).
constexpr std::size_t kMaxFileSize = 1 << 20;

// A file that cannot be a screen text file is a fault of its first line.
bool ReadScreenFile(const std::string& path, std::string& content, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = tools::EscapeControls(path + ":1: " + why);
    return false;
  };
  std::error_code ec;
  // A glob for *.screen also matches a folder of that name.
  if (std::filesystem::is_directory(path, ec)) return fail("is a directory, not a screen text file");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(std::string("cannot read: ") + std::strerror(errno));
  char buffer[16384];
  content.clear();
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, n);
    if (content.size() > kMaxFileSize) return fail("too large for a screen text file (over 1 MiB)");
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get()) != 0) return fail(std::string("cannot read: ") + std::strerror(errno));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: screenc OUTDIR file.screen...\n";
    return 1;
  }
  std::vector<tools::ScreenFile> files;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::string content;
    std::string error;
    if (!ReadScreenFile(path, content, error)) {
      std::cerr << error << '\n';
      return 1;
    }
    tools::ScreenFile file{path, {}};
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
    std::cerr << tools::EscapeControls(error) << '\n';
    return 1;
  }
  return 0;
}
