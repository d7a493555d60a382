// Where the presentation and its helpers find each other. The server and the export are
// programs of their own, so that what only they need (Boost.Asio and the page; libpng, zlib,
// the glyphs and the player) is never mapped by the presentation; `lantern --serve` and
// `lantern --export` hand over to them. All live side by side in the build folder; installed,
// the presentation is in bin/ and the helpers in libexec/lantern/ (the relative path between
// them is fixed when the build is configured, so a --prefix given at install time keeps it).
#pragma once

#include <string>

namespace programs {

inline constexpr const char* kPresentationName = "lantern";
inline constexpr const char* kServerName = "lantern-serve";
inline constexpr const char* kExportName = "lantern-export";
// One program could not find the other: sysexits' EX_OSFILE, which no fatal error's code shares.
inline constexpr int kProgramMissing = 72;

// The other program, found from the running one's own file (/proc/self/exe): first where an
// installation puts it (installed, relative to this program's folder), then beside it (the
// build folder). An executable regular file, as an absolute path with no symbolic link in
// it; empty when there is none, with the places looked at in `looked`.
std::string FindBesideSelf(const char* installed, const char* name, std::string& looked);

}  // namespace programs
