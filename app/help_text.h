// The presentation's own lines of --help: the booth's options, the calculator on the command
// line and the keys.
#pragma once

namespace app {

extern const char* const kHelpText;
// --kiosk, --kiosk-exit and --reset-after, after --tour.
extern const char* const kKioskHelpText;

}  // namespace app
