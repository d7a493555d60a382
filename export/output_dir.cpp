#include "export/output_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace exporter {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// 1: holds something, 0: empty, -1: cannot tell (errno set).
int HoldsAnything(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int found = 0;
  errno = 0;
  while (const dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      found = 1;
      break;
    }
  }
  const int readError = errno;
  closedir(d);
  if (found == 0 && readError != 0) {
    errno = readError;
    return -1;
  }
  return found;
}

}  // namespace

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

OutputDir::~OutputDir() {
  if (!committed_) Discard();
}

std::string OutputDir::Final(const std::string& name) const {
  return dir_.empty() || dir_.back() == '/' ? dir_ + name : dir_ + "/" + name;
}

bool OutputDir::Open(const std::string& dir, bool force, std::string& error) {
  if (dir.empty()) {
    error = "the folder to export to is an empty name";
    return false;
  }
  dir_ = dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      error = dir + " is not a folder";
      return false;
    }
    const int holds = HoldsAnything(dir);
    if (holds < 0) {
      error = "cannot read " + dir + ": " + Reason(errno);
      return false;
    }
    if (holds == 1 && !force) {
      error = dir + " is not empty; add --force to write into it (files of the same names are replaced)";
      return false;
    }
  } else if (errno == ENOENT) {
    if (mkdir(dir.c_str(), 0777) != 0) {
      error = "cannot create " + dir + ": " + Reason(errno);
      return false;
    }
    createdDir_ = true;
  } else {
    error = "cannot use " + dir + ": " + Reason(errno);
    return false;
  }

  std::string pattern = Final(".lantern-export-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot write to " + dir + ": " + Reason(errno);
    Discard();
    return false;
  }
  staging_ = pattern;
  return true;
}

bool OutputDir::Add(const std::string& name, std::string_view bytes, std::string& error) {
  const std::string path = staging_ + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + Final(name) + ": " + Reason(errno);
    return false;
  }
  names_.push_back(name);
  const bool written = WriteWhole(fd, bytes);
  const int writeError = errno;
  // close reports what a network or delayed-allocation file system could not store.
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    error = "cannot write " + Final(name) + ": " + Reason(written ? errno : writeError);
    return false;
  }
  return true;
}

bool OutputDir::Commit(std::string& error) {
  // A folder in the way of a file would fail its rename half-way through: look first.
  for (const std::string& name : names_) {
    struct stat st {};
    if (lstat(Final(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "cannot replace " + Final(name) + ": it is a folder";
      return false;
    }
  }
  for (const std::string& name : names_) {
    if (std::rename((staging_ + "/" + name).c_str(), Final(name).c_str()) != 0) {
      error = "cannot move " + Final(name) + " into place: " + Reason(errno);
      return false;
    }
  }
  names_.clear();
  rmdir(staging_.c_str());
  committed_ = true;
  return true;
}

void OutputDir::Discard() {
  if (!staging_.empty()) {
    for (const std::string& name : names_) unlink((staging_ + "/" + name).c_str());
    rmdir(staging_.c_str());
    staging_.clear();
  }
  names_.clear();
  if (createdDir_) {
    rmdir(dir_.c_str());
    createdDir_ = false;
  }
}

}  // namespace exporter
