// The presentation's own lines of --help: the calculator on the command line and the keys.
#pragma once

namespace app {

extern const char* const kHelpText;

}  // namespace app
