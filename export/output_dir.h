// The export's files, written all or not at all: they go into a hidden staging folder inside
// the target and are renamed into place only when every one of them is whole. On a failure,
// or if the run stops before Commit, the staged files go again, and so does the target folder
// when this run created it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace exporter {

class OutputDir {
 public:
  OutputDir() = default;
  ~OutputDir();
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // Checks the target and makes the staging folder. A folder that holds anything is refused
  // unless force is set; a missing one is created (its parent must exist).
  bool Open(const std::string& dir, bool force, std::string& error);
  // Writes one file into the staging folder; the error names the file's final path.
  bool Add(const std::string& name, std::string_view bytes, std::string& error);
  // Moves every staged file into the target, replacing files of the same names.
  bool Commit(std::string& error);

 private:
  void Discard();
  std::string Final(const std::string& name) const;

  std::string dir_;
  std::string staging_;
  std::vector<std::string> names_;
  bool createdDir_ = false;
  bool committed_ = false;
};

// Writes all of bytes to fd, through short writes and interruptions; false with errno set.
bool WriteWhole(int fd, std::string_view bytes);

}  // namespace exporter
