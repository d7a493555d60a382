#include "export/output_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace exporter {
namespace {

constexpr std::string_view kStagingPrefix = ".lantern-export-";
// Inside the staging folder: the files a commit replaces, until every new one is in place.
constexpr char kReplaced[] = "replaced";

std::string Reason(int error) { return std::strerror(error); }

// The names in a folder open as fd, but "." and ".."; false when it cannot be read.
bool Names(int fd, std::vector<std::string>& names) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return false;
  }
  rewinddir(d);
  errno = 0;
  while (const dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  const bool read = errno == 0;
  closedir(d);
  return read;
}

bool IsFolder(int dirFd, const std::string& name) {
  struct stat st {};
  return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// 1: holds something, 0: empty, -1: cannot tell (errno set). Staging folders are no contents.
int HoldsAnything(int dirFd) {
  std::vector<std::string> names;
  if (!Names(dirFd, names)) return -1;
  for (const std::string& name : names) {
    if (!IsStagingName(name) || !IsFolder(dirFd, name)) return 1;
  }
  return 0;
}

// The staging folders of exports that were killed (the caller holds the folder's lock, so no
// export is writing into it), with what they kept aside put back where its name is free.
// Another user's are left to that user.
void RemoveStale(int dirFd) {
  std::vector<std::string> names;
  if (!Names(dirFd, names)) return;
  for (const std::string& name : names) {
    if (!IsStagingName(name)) continue;
    const int staging = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staging < 0) continue;
    struct stat st {};
    if (fstat(staging, &st) != 0 || st.st_uid != geteuid()) {
      close(staging);
      continue;
    }
    const int aside = openat(staging, kReplaced, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (aside >= 0) {
      std::vector<std::string> kept;
      Names(aside, kept);
      for (const std::string& file : kept) {
        struct stat there {};
        const bool free = fstatat(dirFd, file.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        if (!free || renameat(aside, file.c_str(), dirFd, file.c_str()) != 0) unlinkat(aside, file.c_str(), 0);
      }
      close(aside);
      unlinkat(staging, kReplaced, AT_REMOVEDIR);
    }
    std::vector<std::string> files;
    Names(staging, files);
    for (const std::string& file : files) unlinkat(staging, file.c_str(), 0);
    close(staging);
    unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

// Whether this process may replace another user's file in a folder with the sticky bit.
bool MayReplaceOthersFiles() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32) & 1U) != 0;
}

// Why the file of that name in the folder cannot be replaced; empty when it can, or is not
// there. What the kernel would refuse is found here, before anything moves.
std::string WhyNotReplaceable(int dirFd, const struct stat& folder, const std::string& name, bool& exists) {
  exists = false;
  struct statx sx {};
  if (statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID, &sx) != 0) {
    return errno == ENOENT ? std::string() : Reason(errno);
  }
  exists = true;
  if (S_ISDIR(sx.stx_mode)) return "it is a folder";
  const auto has = [&sx](uint64_t attribute) {
    return (sx.stx_attributes_mask & attribute) != 0 && (sx.stx_attributes & attribute) != 0;
  };
  if (has(STATX_ATTR_IMMUTABLE)) return "it is immutable (chattr +i)";
  if (has(STATX_ATTR_APPEND)) return "it is append-only (chattr +a)";
  const uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && sx.stx_uid != me && folder.st_uid != me && !MayReplaceOthersFiles()) {
    return "it belongs to another user, and only a file's owner may replace it in this folder";
  }
  return {};
}

}  // namespace

bool IsStagingName(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + 6 || name.substr(0, kStagingPrefix.size()) != kStagingPrefix) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kStagingPrefix.size()), name.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  });
}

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
  Unlock();
}

std::string OutputDir::Final(const std::string& name) const {
  return dir_.empty() || dir_.back() == '/' ? dir_ + name : dir_ + "/" + name;
}

std::string OutputDir::Staged(const std::string& name) const { return staging_ + "/" + name; }

std::string OutputDir::Aside(const std::string& name) const { return staging_ + "/" + kReplaced + "/" + name; }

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

  // Locked for the whole run: a second export into the folder is refused, and a staging folder
  // found here while the lock is held is one that no export is writing into any more.
  lock_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0) {
    error = "cannot read " + dir + ": " + Reason(errno);
    Discard();
    return false;
  }
  if (flock(lock_, LOCK_EX | LOCK_NB) == 0) {
    locked_ = true;
  } else if (errno == EWOULDBLOCK) {
    error = "another lantern --export is writing into " + dir;
    Discard();
    return false;
  }
  if (locked_) RemoveStale(lock_);
  const int holds = HoldsAnything(lock_);
  if (holds < 0) {
    error = "cannot read " + dir + ": " + Reason(errno);
    Discard();
    return false;
  }
  if (holds == 1 && !force) {
    error = dir + " is not empty; add --force to write into it (files of the same names are replaced)";
    return false;
  }

  std::string pattern = Final(std::string(kStagingPrefix) + "XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot write to " + dir + ": " + Reason(errno);
    Discard();
    return false;
  }
  staging_ = pattern;
  return true;
}

bool OutputDir::Add(const std::string& name, std::string_view bytes, std::string& error) {
  const std::string path = Staged(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + Final(name) + ": " + Reason(errno);
    return false;
  }
  names_.push_back(name);
  // On the disk before any rename: a crash after the commit leaves whole files, not empty ones.
  const bool written = WriteWhole(fd, bytes) && fsync(fd) == 0;
  const int writeError = errno;
  // close reports what a network or delayed-allocation file system could not store.
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    error = "cannot write " + Final(name) + ": " + Reason(written ? errno : writeError);
    return false;
  }
  return true;
}

bool OutputDir::PutBack(std::vector<std::string>& moved, std::string& error) {
  bool all = true;
  for (auto name = moved.rbegin(); name != moved.rend(); ++name) {
    if (std::rename(Aside(*name).c_str(), Final(*name).c_str()) != 0) {
      error += "; " + Final(*name) + " could not be put back (" + Reason(errno) + "): it is kept as " + Aside(*name);
      all = false;
    }
  }
  moved.clear();
  return all;
}

bool OutputDir::Commit(std::string& error) {
  // Every name must be able to take its file before anything moves: a folder in the way, an
  // immutable file or another user's in a shared folder would fail a rename half-way through.
  struct stat folder {};
  if (fstat(lock_, &folder) != 0) {
    error = "cannot use " + dir_ + ": " + Reason(errno);
    return false;
  }
  std::vector<std::string> replacing;
  for (const std::string& name : names_) {
    bool exists = false;
    const std::string why = WhyNotReplaceable(lock_, folder, name, exists);
    if (!why.empty()) {
      error = "cannot replace " + Final(name) + ": " + why;
      return false;
    }
    if (exists) replacing.push_back(name);
  }
  // The new files' names on the disk before they move.
  if (const int staged = open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); staged >= 0) {
    fsync(staged);
    close(staged);
  }
  if (!replacing.empty() && mkdir((staging_ + "/" + kReplaced).c_str(), 0700) != 0) {
    error = "cannot write to " + dir_ + ": " + Reason(errno);
    return false;
  }

  // The old files aside, then the new ones in; any failure puts the folder back as it was.
  std::vector<std::string> aside;
  for (const std::string& name : replacing) {
    if (std::rename(Final(name).c_str(), Aside(name).c_str()) != 0) {
      error = "cannot replace " + Final(name) + ": " + Reason(errno);
      PutBack(aside, error);
      return false;
    }
    aside.push_back(name);
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string& name = names_[i];
    if (std::rename(Staged(name).c_str(), Final(name).c_str()) == 0) continue;
    error = "cannot move " + Final(name) + " into place: " + Reason(errno);
    // The new files placed so far go back to the staging folder (an old file of the same name
    // takes its place again below).
    for (std::size_t j = i; j-- > 0;) {
      if (std::find(replacing.begin(), replacing.end(), names_[j]) != replacing.end()) continue;
      if (std::rename(Final(names_[j]).c_str(), Staged(names_[j]).c_str()) != 0) unlink(Final(names_[j]).c_str());
    }
    PutBack(aside, error);
    return false;
  }
  fsync(lock_);
  for (const std::string& name : aside) unlink(Aside(name).c_str());
  rmdir((staging_ + "/" + kReplaced).c_str());
  names_.clear();
  rmdir(staging_.c_str());
  committed_ = true;
  return true;
}

void OutputDir::Discard() {
  if (!staging_.empty()) {
    for (const std::string& name : names_) unlink(Staged(name).c_str());
    // Old files that could not be put back stay in it, and so it stays too.
    rmdir((staging_ + "/" + kReplaced).c_str());
    rmdir(staging_.c_str());
    staging_.clear();
  }
  names_.clear();
  if (createdDir_) {
    rmdir(dir_.c_str());
    createdDir_ = false;
  }
}

void OutputDir::Unlock() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  locked_ = false;
}

}  // namespace exporter
