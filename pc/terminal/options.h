// The command line of a program on the terminal host, and the settings it takes from the
// environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::terminal {

enum class AdapterChoice : uint8_t { Auto, Mono, Color };

struct Options {
  AdapterChoice adapter = AdapterChoice::Auto;  // the last of --mono and --color counts
  bool mute = false;
  bool themePalette = false;  // --palette terminal: the terminal's own 16 colours (its theme)
  bool mouse = true;     // --no-mouse: no mouse reports are asked of the terminal
  bool reader = false;   // --reader: the terminal's cursor stays on the focus, for a screen reader
  int tourSeconds = 0;   // --tour [SECONDS]: the seconds at each stop; 0: no tour
  bool kiosk = false;         // --kiosk: nothing typed ends the program
  std::string kioskExit;      // --kiosk-exit KEYS: what the operator types to end it
  int resetAfterSeconds = -1; // --reset-after SECONDS; -1: not given
  std::string recordPath;  // --record FILE: the session written there as an asciicast
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the one-line complaint about the command line
};

Options ParseOptions(int argc, const char* const* argv);

// --kiosk-exit's keys: 4 to 32 printable characters without blanks; --reset-after's seconds.
inline constexpr std::size_t kMinKioskExitKeys = 4, kMaxKioskExitKeys = 32;
inline constexpr int kMaxResetAfterSeconds = 86400;

// Auto picks the monochrome adapter when NO_COLOR is set and not empty, or the terminal has
// no colours.
bool UseMonochrome(AdapterChoice choice, const char* noColor, bool terminalHasColors);

// How long an Esc waits for the rest of a key's bytes, in milliseconds: ESCDELAY when it is
// a whole number up to kMaxEscDelayMs, otherwise 25, or 100 on a remote session, whose bytes
// may come apart on the way.
inline constexpr int kLocalEscDelayMs = 25;
inline constexpr int kRemoteEscDelayMs = 100;
inline constexpr int kMaxEscDelayMs = 10000;
int EscDelayMs(const char* escdelay, bool remote);
// A session over ssh: SSH_CONNECTION or SSH_TTY set and not empty.
bool IsRemote(const char* sshConnection, const char* sshTty);

}  // namespace pc::terminal
