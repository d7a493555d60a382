/*
 * Takes a program from its command line to its exit status. Run first settles what needs no
 * terminal, then opens the event channel, the recorder and the terminal session in that order, and
 * only then builds the host and the machine around program(). Teardown starts from the inside:
 * machine and host end with their block, the session is closed, then the recorder, and what is
 * left to say goes to stderr last. A start that fails returns kUsageError; once the program runs,
 * the status is its own or kInternalError.
 */
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "pc/terminal/run.h"

#include "pc/terminal/asciicast.h"
#include "pc/terminal/event_channel.h"
#include "pc/terminal/options.h"
#include "pc/terminal/terminal_host.h"
#include "pc/tour.h"

extern char** environ;

namespace pc::terminal {
namespace {

// EX_SOFTWARE: the program failed in a way it did not report itself.
constexpr int kInternalError = 70;
constexpr int kUsageError = 2;
// EX_IOERR: what was asked for could not be written.
constexpr int kOutputError = 74;

// The help and the version are the whole job of their options: output that did not reach
// stdout (a full disk, stdout closed) is a failure, not a success. errno is cleared before the
// output starts, so it still tells why when the failing write came before the flush.
int FinishOutput(const ProgramInfo& info, const char* what) {
  // The flush alone is not enough: a write that failed earlier, when the buffer filled up, leaves
  // the stream's error flag set even if the last flush succeeds.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  // Saved before fprintf, which may change errno itself.
  const int why = errno;
  std::fprintf(stderr, "%s: cannot write the %s: %s\n", info.name, what,
               why != 0 ? std::strerror(why) : "write error");
  return kOutputError;
}

void PrintHelp(const ProgramInfo& info) {
  // The optional parts of the usage lines hang on the same pointers by which Run refuses the
  // options, so the help offers no tour or kiosk mode that Run would turn down.
  std::printf(
      "Usage: %s [--mono | --color] [--palette vga|terminal] [--mute] [--no-mouse] [--reader]\n"
      "       [--record FILE]%s%s\n"
      "%s\n"
      "\n"
      "  --mono     show it as a monochrome display would\n"
      "  --color    show it in colour even when NO_COLOR is set or the terminal seems to\n"
      "             have no colours (--colour too)\n"
      "  --palette vga|terminal\n"
      "             on terminals with 256 or direct colours, the PC's own colours (vga, the\n"
      "             default) or the 16 of the terminal's theme (terminal)\n"
      "  --mute     do not ring the terminal's bell\n"
      "  --no-mouse leave the mouse to the terminal; with the mouse on, Shift held while\n"
      "             dragging still selects text in most terminals\n"
      "  --reader   keep the terminal's cursor on what has the focus (the highlighted menu\n"
      "             item, the field being edited) on every screen, for a screen reader or a\n"
      "             braille display to follow\n"
      "  --record FILE\n"
      "             write the session to FILE as an asciicast v2 recording (asciinema play\n"
      "             FILE shows it again): everything the screen showed, with a marker at\n"
      "             every page; no keys\n",
      info.name, info.tour != nullptr ? " [--tour [SECONDS]]" : "",
      info.kioskHelp != nullptr ? "\n       [--kiosk [--kiosk-exit KEYS]] [--reset-after SECONDS]" : "", info.summary);
  if (info.tour != nullptr) {
    // The range is written out here, while the complaint in ParseOptions takes its upper end from
    // Tour::kMaxSeconds: when that changes, this text has to follow.
    std::printf(
        "  --tour [SECONDS]\n"
        "             let it walk itself, SECONDS (1-3600, default %d) at every stop; any key\n"
        "             hands it to you, and a minute without one gives it back to the tour\n",
        Tour::kDefaultSeconds);
  }
  // Printed with fputs, not as a format, so a percent sign in the program's own text stays one.
  if (info.kioskHelp != nullptr) std::fputs(info.kioskHelp, stdout);
  std::printf(
      "  --help     show this help and end\n"
      "  --version  show the version and end\n");
  if (info.moreHelp != nullptr) std::fputs(info.moreHelp, stdout);
  std::printf(
      "\n"
      "It needs a terminal of at least 80 x 24 characters. NO_COLOR set to anything but an\n"
      "empty text selects the monochrome display. ESCDELAY is how many milliseconds Esc\n"
      "waits for the rest of a key's bytes: 25 by default, 100 over ssh (SSH_CONNECTION or\n"
      "SSH_TTY set).\n");
}

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> env;
  // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". An entry without one is
  // skipped, and of two entries with the same name emplace keeps the first.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) env.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return env;
}

}  // namespace

int Run(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& program) {
  const Options options = ParseOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", info.name, options.error.c_str(), info.name);
    return kUsageError;
  }
  if (options.tourSeconds > 0 && info.tour == nullptr) {
    std::fprintf(stderr, "%s: this program has no tour (try '%s --help')\n", info.name, info.name);
    return kUsageError;
  }
  // Zero counts as given, since only -1 stands for an absent --reset-after. These refusals come
  // before --help is looked at, so --kiosk --help is refused too in a program without kiosk help.
  if ((options.kiosk || options.resetAfterSeconds >= 0) && info.kioskHelp == nullptr) {
    std::fprintf(stderr, "%s: this program has no kiosk mode (try '%s --help')\n", info.name, info.name);
    return kUsageError;
  }
  if (options.help) {
    errno = 0;
    PrintHelp(info);
    return FinishOutput(info, "help");
  }
  if (options.version) {
    errno = 0;
    std::printf("%s %s\n", info.name, info.version);
    return FinishOutput(info, "version");
  }
  // Comes after help and version, whose output may go to a pipe or a file.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", info.name);
    return kUsageError;
  }
  // A C program starts in the "C" locale; curses takes the character encoding from the locale, so
  // the user's is set before the session opens.
  std::setlocale(LC_ALL, "");

  // Both are checked before the terminal is taken.
  std::string error;
  EventChannel channel;
  if (!channel.Open(std::getenv(kEventsFdVariable), error)) {
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kUsageError;
  }
  CastRecorder recorder;
  if (!options.recordPath.empty() && !recorder.Open(options.recordPath, error)) {
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kUsageError;
  }

  TerminalSession session;
  if (!session.Open(error)) {
    if (recorder.recording()) {
      recorder.Close();
      unlink(options.recordPath.c_str());
    }
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kUsageError;
  }

  MachineConfig config;
  // hasColors is asked of the open session, so the adapter cannot be chosen earlier. A monochrome
  // adapter also leaves StartColors out below.
  config.adapter = UseMonochrome(options.adapter, std::getenv("NO_COLOR"), session.hasColors())
                       ? Adapter::MDA
                       : Adapter::VGAColor;
  config.environment = Environment();
  config.mouse = options.mouse;
  if (config.adapter != Adapter::MDA) session.StartColors(options.themePalette);
  if (options.mouse) session.StartMouse();

  int status = 0;
  std::string failure;
  {
    // The host is set up in full before the machine exists. Listen hands the recorder its header,
    // with the size the host has just read, so that it precedes the first frame. The machine is
    // declared last and therefore destroyed first, while the host it refers to is still there.
    TerminalHost host(session, options.mute);
    host.FollowFocus(options.reader);
    if (options.tourSeconds > 0) host.StartTour(*info.tour, options.tourSeconds);
    const char* term = std::getenv("TERM");
    host.Listen(channel.open() ? &channel : nullptr, recorder.recording() ? &recorder : nullptr,
                term != nullptr ? term : "");
    Machine machine(config, host);
    if (host.listening()) machine.listener = &host;
    // The installed pointer leads to a local object, so it is taken back below, after the handlers
    // and before the block ends.
    SetMachine(&machine);
    try {
      program();
      // Inside the try, so that a ProcessExit thrown here sets the status just as one from the
      // program does. The host ends a run through Halt as well, with 128 plus the signal: 143 for
      // SIGTERM, which is 15.
      machine.Halt(0);
    } catch (const ProcessExit& exit) {
      status = exit.code;
    } catch (const std::exception& e) {
      failure = e.what();
      status = kInternalError;
    }
    SetMachine(nullptr);
  }
  // The terminal is given back before anything is printed, or the messages below would land on the
  // program's screen. The recorder's error is read only after its Close.
  session.Close();
  recorder.Close();
  if (!recorder.error().empty()) std::fprintf(stderr, "%s: %s\n", info.name, recorder.error().c_str());
  if (!failure.empty()) std::fprintf(stderr, "%s: internal error: %s\n", info.name, failure.c_str());
  return status;
}

}  // namespace pc::terminal
