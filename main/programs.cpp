/*
 * Finds a companion program by starting from the running executable's own path, not from the
 * working directory or PATH. FindBesideSelf builds two candidates from OwnFolder and returns the
 * first that Executable accepts.
 */
#include "main/programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace programs {
namespace {

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the string is built from the length it returns.
  const std::string self(path, static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

// The candidate with its links and dot segments resolved, when it is an executable file.
std::string Executable(const std::string& candidate) {
  char resolved[PATH_MAX];
  if (realpath(candidate.c_str(), resolved) == nullptr) return {};
  struct stat info {};
  // A directory can pass the X_OK test as well, hence the check for a regular file.
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode) || access(resolved, X_OK) != 0) return {};
  return resolved;
}

}  // namespace

std::string FindBesideSelf(const char* installed, const char* name, std::string& looked) {
  const std::string folder = OwnFolder();
  if (folder.empty()) {
    looked = "/proc/self/exe, which cannot be read";
    return {};
  }
  // From /opt/bin, with installed as ../libexec/lantern, this looks in
  // /opt/bin/../libexec/lantern; Executable resolves the dots.
  const std::string there = folder + "/" + installed + "/" + name;
  const std::string beside = folder + "/" + name;
  looked = there + " and " + beside;
  for (const std::string& candidate : {there, beside}) {
    std::string found = Executable(candidate);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace programs
