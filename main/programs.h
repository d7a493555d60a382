// Where the presentation and its server find each other. The server is a program of its own,
// so that the libraries only it needs are never mapped by the presentation; `lantern --serve`
// hands over to it. Both live side by side in the build folder; installed, the presentation
// is in bin/ and the server in libexec/lantern/ (the relative path between them is fixed when
// the build is configured, so a --prefix given at install time keeps it).
#pragma once

#include <string>

namespace programs {

inline constexpr const char* kPresentationName = "lantern";
inline constexpr const char* kServerName = "lantern-serve";
// Neither program could find the other: sysexits' EX_OSFILE, which no fatal error's code shares.
inline constexpr int kProgramMissing = 72;

// The other program, found from the running one's own file (/proc/self/exe): first where an
// installation puts it (installed, relative to this program's folder), then beside it (the
// build folder). An executable regular file, as an absolute path with no symbolic link in
// it; empty when there is none, with the places looked at in `looked`.
std::string FindBesideSelf(const char* installed, const char* name, std::string& looked);

}  // namespace programs
