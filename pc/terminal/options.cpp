/*
 * Turns the command line and a few environment values into the settings a run starts from.
 * ParseOptions walks the arguments once, left to right, and stops at the first it cannot take;
 * what was set before stays, so a caller has to look at error ahead of the other fields. The
 * remaining functions read no environment themselves: their caller passes the values in, and null
 * and empty both count as not set.
 */
#include "pc/terminal/options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "pc/shown_text.h"
#include "pc/tour.h"

namespace pc::terminal {

Options ParseOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mono") {
      options.adapter = AdapterChoice::Mono;
    } else if (arg == "--color" || arg == "--colour") {
      options.adapter = AdapterChoice::Color;
    } else if (arg == "--palette" || arg.substr(0, 10) == "--palette=") {
      std::string_view value;
      // A length above the bare option's 9 means the "=" is there, so the value is what follows
      // it, even when that is empty. Otherwise ++i consumes the next argument; with none left,
      // value stays empty and is refused below.
      if (arg.size() > 9) {
        value = arg.substr(10);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (value == "vga") {
        options.themePalette = false;
      } else if (value == "terminal") {
        options.themePalette = true;
      } else {
        options.error = "--palette takes 'vga' or 'terminal', not '" + ShownText(value) + "'";
        break;
      }
    } else if (arg == "--mute") {
      options.mute = true;
    } else if (arg == "--reader") {
      options.reader = true;
    } else if (arg == "--no-mouse") {
      options.mouse = false;
    } else if (arg == "--tour" || arg.substr(0, 7) == "--tour=") {
      // The seconds are optional: a next argument that starts with a digit is taken for them.
      std::string_view seconds;
      if (arg.size() > 6) {
        seconds = arg.substr(7);
      } else if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        seconds = argv[++i];
      }
      options.tourSeconds = Tour::kDefaultSeconds;
      // A plain --tour keeps the default set above, but "--tour=" with nothing behind it still has
      // to pass ParseTourSeconds.
      if ((arg.size() > 6 || !seconds.empty()) && !ParseTourSeconds(seconds, options.tourSeconds)) {
        options.error = "--tour takes whole seconds from 1 to " + std::to_string(Tour::kMaxSeconds) + ", not '" +
                        std::string(seconds) + "'";
        break;
      }
    } else if (arg == "--kiosk") {
      options.kiosk = true;
    } else if (arg == "--kiosk-exit" || arg == "--reset-after") {
      if (i + 1 >= argc) {
        options.error = "option '" + ShownText(arg) + "' needs a value";
        break;
      }
      const std::string_view value = argv[++i];
      if (arg == "--kiosk-exit") {
        // Allows 0x21 to 0x7E. The bytes of a UTF-8 letter outside ASCII fail whether char is
        // signed (negative, so below the blank) or not (above 0x7F).
        const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
        if (!printable || value.size() < kMinKioskExitKeys || value.size() > kMaxKioskExitKeys) {
          options.error = "--kiosk-exit takes " + std::to_string(kMinKioskExitKeys) + " to " +
                          std::to_string(kMaxKioskExitKeys) + " letters, digits or signs, not '" +
                          ShownText(value) + "'";
          break;
        }
        options.kioskExit = value;
      } else {
        int seconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars stops at the first character that is no digit, so "12x" yields 12 and only
        // the end check refuses it. It does accept a minus, and -1 must not get through: in
        // resetAfterSeconds it means not given.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 0 ||
            seconds > kMaxResetAfterSeconds) {
          options.error = "--reset-after takes whole seconds from 0 to " + std::to_string(kMaxResetAfterSeconds) +
                          ", not '" + ShownText(value) + "'";
          break;
        }
        options.resetAfterSeconds = seconds;
      }
    } else if (arg == "--record" || arg.substr(0, 9) == "--record=") {
      if (arg.size() > 8) {
        options.recordPath = std::string(arg.substr(9));
      } else if (i + 1 < argc) {
        options.recordPath = argv[++i];
      }
      if (options.recordPath.empty()) {
        options.error = "--record needs the file to write the recording to";
        break;
      }
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      options.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                      ShownText(arg) + "'";
      break;
    }
  }
  // Checked after the loop because --kiosk may stand behind --kiosk-exit; an error already found
  // is kept.
  if (options.error.empty() && !options.kioskExit.empty() && !options.kiosk) {
    options.error = "--kiosk-exit is for --kiosk";
  }
  return options;
}

bool UseMonochrome(AdapterChoice choice, const char* noColor, bool terminalHasColors) {
  switch (choice) {
    case AdapterChoice::Mono: return true;
    case AdapterChoice::Color: return false;
    // Only Auto goes on to look at NO_COLOR and the terminal.
    case AdapterChoice::Auto: break;
  }
  return (noColor != nullptr && *noColor != '\0') || !terminalHasColors;
}

int EscDelayMs(const char* escdelay, bool remote) {
  const int fallback = remote ? kRemoteEscDelayMs : kLocalEscDelayMs;
  if (escdelay == nullptr || *escdelay == '\0') return fallback;
  int value = 0;
  for (const char* p = escdelay; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return fallback;
    value = value * 10 + (*p - '0');
    // Tested at each digit, so value is at most 10000 before the next multiplication and cannot
    // overflow, however long the text. "10001" falls back at its last digit; "0" is taken as it
    // stands.
    if (value > kMaxEscDelayMs) return fallback;
  }
  return value;
}

bool IsRemote(const char* sshConnection, const char* sshTty) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  return set(sshConnection) || set(sshTty);
}

}  // namespace pc::terminal
