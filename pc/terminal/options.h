// The command line of a program on the terminal host.
#pragma once

#include <cstdint>
#include <string>

namespace pc::terminal {

enum class AdapterChoice : uint8_t { Auto, Mono, Color };

struct Options {
  AdapterChoice adapter = AdapterChoice::Auto;  // the last of --mono and --color counts
  bool mute = false;
  bool themePalette = false;  // --palette terminal: the terminal's own 16 colours (its theme)
  bool mouse = true;     // --no-mouse: no mouse reports are asked of the terminal
  int tourSeconds = 0;   // --tour [SECONDS]: the seconds at each stop; 0: no tour
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the one-line complaint about the command line
};

Options ParseOptions(int argc, const char* const* argv);

// Auto picks the monochrome adapter when NO_COLOR is set and not empty, or the terminal has
// no colours.
bool UseMonochrome(AdapterChoice choice, const char* noColor, bool terminalHasColors);

}  // namespace pc::terminal
