// The C++ source of the screen catalogue that screenc writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/screen_text.h"

namespace tools {

struct ScreenFile {
  std::string path;  // for messages
  ScreenText screen;
};

// Names and numbers must be unique, and a name must not clash with the catalogue's own names.
bool CheckCatalogue(const std::vector<ScreenFile>& files, std::string& error);

struct CatalogueSources {
  std::string header;  // screens/catalogue.h
  std::string source;  // screens/catalogue.cpp
};

// Records and catalogue sorted by number; the files are expected to have passed CheckCatalogue.
CatalogueSources MakeCatalogueSources(std::vector<ScreenFile> files);

// Leaves the file (and its time stamp) alone when it already holds the content, so an edit of one
// screen does not rebuild everything that includes the header.
bool WriteIfChanged(const std::filesystem::path& path, const std::string& content, std::string& error);

}  // namespace tools
