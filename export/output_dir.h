// The export's files, written all or not at all: they go into a hidden staging folder inside
// the target and are moved into place only when every one of them is whole and every file they
// replace can be replaced. The files replaced are kept aside in the staging folder until all
// the new ones are in place, and put back if any of them cannot be. On a failure, or if the run
// stops before Commit, the staged files go again, and so does the target folder when this run
// created it.
//
// The target folder is locked (flock) while an export writes into it: a second export into it
// is refused, and the staging folders of exports that were killed are recognised as such, by
// their name, removed at the next run (what they kept aside put back where its name is free),
// and never counted as the folder's contents.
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

  // Checks the target, locks it and makes the staging folder. A folder that holds anything
  // (other than staging folders) is refused unless force is set; a missing one is created (its
  // parent must exist).
  bool Open(const std::string& dir, bool force, std::string& error);
  // Writes one file into the staging folder, flushed to the disk; the error names the file's
  // final path.
  bool Add(const std::string& name, std::string_view bytes, std::string& error);
  // Moves every staged file into the target, replacing files of the same names: all of them,
  // or none (false, with the reason, and the target as it was).
  bool Commit(std::string& error);

 private:
  void Discard();
  void Unlock();
  std::string Final(const std::string& name) const;
  std::string Staged(const std::string& name) const;
  std::string Aside(const std::string& name) const;
  // Puts the files moved aside back, the last first.
  bool PutBack(std::vector<std::string>& moved, std::string& error);

  std::string dir_;
  std::string staging_;
  std::vector<std::string> names_;
  int lock_ = -1;        // the target folder, open while this export writes into it
  bool locked_ = false;  // and locked: false only where the file system has no locks
  bool createdDir_ = false;
  bool committed_ = false;
};

// Writes all of bytes to fd, through short writes and interruptions; false with errno set.
bool WriteWhole(int fd, std::string_view bytes);

// Whether a folder entry's name is that of an export's staging folder.
bool IsStagingName(std::string_view name);

}  // namespace exporter
