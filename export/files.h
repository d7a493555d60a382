// The files the export writes as they are, beside its pages, compiled into the program at
// build time (export/files_embed.cpp): the recording's player (asciinema-player, from npm,
// pinned by export/web/package-lock.json), the screen font the player draws with (the serve
// page's) and their licences.
#pragma once

#include <span>
#include <string_view>

namespace exporter {

struct EmbeddedFile {
  std::string_view name;  // the file's name in the export's folder
  std::string_view body;
};

std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace exporter
