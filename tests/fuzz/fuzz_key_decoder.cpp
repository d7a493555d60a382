// libFuzzer: the terminal host's key decoder, bytes in and PC keys out. The bytes go into a
// pseudo-terminal as a user's terminal sends them; the host reads them as it reads a user's
// keys (ncurses with the terminal's entry and the key forms it registers, then the host's own
// Esc handling and key map) and hands PC keys to the machine.
//
// Checked: every key is one a PC keyboard gives; all bytes are consumed; no key without
// bytes; input without Esc gives exactly its characters; and a paste (its marks around text
// without Esc) gives exactly its printable characters.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/terminal/key_map.h"
#include "pc/terminal/terminal_host.h"
#include "pc/terminal/terminal_session.h"

namespace {

using pc::terminal::PcKey;

// The pseudo-terminal's input queue holds 4 KiB; longer inputs add nothing.
constexpr std::size_t kMaxInput = 2048;

int gMaster = -1;
pc::terminal::TerminalSession* gSession = nullptr;
pc::terminal::TerminalHost* gHost = nullptr;
pc::Machine* gMachine = nullptr;
std::set<uint8_t> gScans;  // every scan code the decoder may give

[[noreturn]] void Broken(const std::string& what, const uint8_t* data, std::size_t size) {
  std::string hex;
  for (std::size_t i = 0; i < size && i < 64; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", data[i]);
    hex += b;
  }
  std::fprintf(stderr, "key decoder invariant broken: %s\n  input: %s\n", what.c_str(), hex.c_str());
  std::abort();
}

// Writes bytes to the terminal's side and waits until they can be read there.
void Type(const uint8_t* data, std::size_t size);

void DrainOutput() {
  char buffer[8192];
  while (read(gMaster, buffer, sizeof buffer) > 0) {
  }
}

int Waiting() {
  int n = 0;
  ioctl(STDIN_FILENO, FIONREAD, &n);
  return n;
}

void CollectScans() {
  using namespace pc::terminal;
  const auto add = [](const std::optional<PcKey>& k) {
    if (k && k->ch == 0) gScans.insert(k->scan);
  };
  for (const KeyForm& f : KeyForms()) add(f.key);
  for (const NamedKey& n : NamedKeys()) add(n.key);
  for (int m = 1; m <= 8; ++m) {
    for (int f = 1; f <= 12; ++f) add(FunctionKeyWith(f, m));
    for (int k = 0; k <= static_cast<int>(NavKey::Del); ++k) add(NavKeyWith(static_cast<NavKey>(k), m));
  }
  for (char32_t c = 0; c < 0x80; ++c) add(AltKey(c));
  for (uint8_t s : std::set<uint8_t>(gScans)) add(AltOf(Extended(s)));
  add(MapChar(0));  // Ctrl-@
  gScans.insert(pc::keys::scan::kCenter);
  gScans.insert(pc::keys::scan::kShiftTab);
}

// What input without Esc must give: its characters as the locale decodes them; a byte that
// starts no character is dropped alone. Pasted, the controls (and DEL) are dropped too.
std::optional<std::vector<PcKey>> PlainKeys(const uint8_t* data, std::size_t size, bool pasted = false) {
  std::vector<PcKey> keys;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1B) return std::nullopt;
  }
  for (std::size_t i = 0; i < size;) {
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, reinterpret_cast<const char*>(data + i), size - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      ++i;
      continue;
    }
    i += n == 0 ? 1 : n;
    if (pasted && (wc < 0x20 || wc == 0x7F)) continue;
    if (const auto key = pc::terminal::MapChar(static_cast<char32_t>(wc))) keys.push_back(*key);
  }
  return keys;
}

// The text of an input that is one paste, its marks around text without Esc.
std::optional<std::string_view> PastedText(const uint8_t* data, std::size_t size) {
  constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < kStart.size() + kEnd.size() || !input.starts_with(kStart) || !input.ends_with(kEnd)) {
    return std::nullopt;
  }
  const std::string_view text = input.substr(kStart.size(), input.size() - kStart.size() - kEnd.size());
  if (text.find('\x1b') != std::string_view::npos) return std::nullopt;
  return text;
}

// The number of control sequences when the input is nothing but whole ones: CSI (Esc [,
// parameters, intermediates, a final byte), SS3 (Esc O and one byte) and the mouse reports of
// a terminal left in a mouse mode (Esc [ M and three bytes). Each is one key or none, never
// characters typed; nullopt when the input is anything else.
std::optional<std::size_t> WholeSequences(const uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < size) {
    if (i + 2 >= size || data[i] != 0x1B) return std::nullopt;
    const uint8_t kind = data[i + 1];
    i += 2;
    if (kind == 'O') {
      if (data[i] < 0x40 || data[i] > 0x7E) return std::nullopt;
      ++i;
    } else if (kind == '[' && data[i] == 'M') {
      for (std::size_t k = 1; k <= 3; ++k) {
        if (i + k >= size || data[i + k] < 0x20 || data[i + k] > 0x7E) return std::nullopt;
      }
      i += 4;
    } else if (kind == '[') {
      while (i < size && data[i] >= 0x30 && data[i] <= 0x3F) ++i;
      if (i < size && data[i] == '$') {
        // rxvt ends its Shift forms with '$' ("ESC [ 2 $" is Shift-Insert), a byte that is an
        // intermediate elsewhere: what follows it is a key of its own.
        ++i;
        ++count;
        continue;
      }
      while (i < size && data[i] >= 0x20 && data[i] <= 0x2F) ++i;
      if (i >= size || data[i] < 0x40 || data[i] > 0x7E) return std::nullopt;
      ++i;
    } else {
      return std::nullopt;
    }
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&gMaster, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::abort();
  }
  fcntl(gMaster, F_SETFL, fcntl(gMaster, F_GETFL) | O_NONBLOCK);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  close(slave);
  if (std::getenv("FUZZ_TERM") != nullptr) {
    setenv("TERM", std::getenv("FUZZ_TERM"), 1);
  } else {
    setenv("TERM", "xterm-256color", 1);
  }
  std::setlocale(LC_ALL, "C.UTF-8");

  // The session takes signals and stderr for the program; the fuzzer needs them back to report
  // crashes, time-outs and its figures.
  constexpr std::array<int, 13> kSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                                            SIGILL,  SIGABRT, SIGSYS, SIGALRM, SIGUSR1, SIGUSR2};
  std::array<struct sigaction, kSignals.size()> saved{};
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
  const int err = dup(STDERR_FILENO);

  gSession = new pc::terminal::TerminalSession();
  std::string error;
  if (!gSession->Open(error)) {
    std::fprintf(stderr, "cannot open the terminal session: %s\n", error.c_str());
    std::abort();
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  dup2(err, STDERR_FILENO);
  close(err);
  // All bytes of an input are there at once: no wait after an Esc is needed to tell a lone
  // Esc from a key's sequence.
  set_escdelay(0);

  gHost = new pc::terminal::TerminalHost(*gSession, true);
  gMachine = new pc::Machine(pc::MachineConfig(), *gHost);
  pc::SetMachine(gMachine);
  CollectScans();
  DrainOutput();
  return 0;
}

namespace {

void Type(const uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(gMaster, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd out = {gMaster, POLLOUT, 0};
      poll(&out, 1, 10);
    }
  }
  // The bytes reach the terminal's side a moment later (on a loaded machine, a long moment).
  for (int tries = 0; Waiting() < static_cast<int>(size) && tries < 200000; ++tries) usleep(50);
  if (Waiting() != static_cast<int>(size)) Broken("the terminal did not pass the bytes unchanged", data, size);
}

// A paste the input left open is ended, so that the next input starts outside one.
void EndAnyPaste() {
  static constexpr uint8_t kEnd[] = {0x1b, '[', '2', '0', '1', '~'};
  Type(kEnd, sizeof kEnd);
  gHost->WaitForKeys(*gMachine, 0);
  DrainOutput();
  while (gMachine->KeysBuffered() > 0) gMachine->ReadKey();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  DrainOutput();
  Type(data, size);

  gHost->WaitForKeys(*gMachine, 0);
  DrainOutput();
  if (Waiting() != 0) Broken("bytes left unread", data, size);

  std::vector<PcKey> keys;
  while (gMachine->KeysBuffered() > 0) {
    PcKey key{gMachine->ReadKey(), 0};
    if (key.ch == 0) key.scan = gMachine->ReadKey();
    keys.push_back(key);
  }
  if (std::getenv("FUZZ_SHOW_KEYS") != nullptr) {
    for (const PcKey& key : keys) std::fprintf(stderr, key.ch != 0 ? "%02X " : "0:%02X ", key.ch != 0 ? key.ch : key.scan);
    std::fprintf(stderr, "\n");
  }
  if (keys.size() > size) Broken("more keys than bytes", data, size);
  for (const PcKey& key : keys) {
    if (key.ch == 0 && gScans.count(key.scan) == 0) {
      Broken("scan code " + std::to_string(key.scan) + " is no key's", data, size);
    }
  }
  if (const auto sequences = WholeSequences(data, size); sequences && keys.size() > *sequences) {
    Broken(std::to_string(*sequences) + " control sequences gave " + std::to_string(keys.size()) + " keys", data,
           size);
  }
  if (const auto plain = PlainKeys(data, size)) {
    if (*plain != keys) {
      Broken("characters typed gave " + std::to_string(keys.size()) + " keys, not " +
                 std::to_string(plain->size()),
             data, size);
    }
  }
  if (const auto text = PastedText(data, size)) {
    const auto pasted = PlainKeys(reinterpret_cast<const uint8_t*>(text->data()), text->size(), true);
    if (*pasted != keys) {
      Broken("a paste gave " + std::to_string(keys.size()) + " keys, not its " + std::to_string(pasted->size()) +
                 " printable characters",
             data, size);
    }
  }
  EndAnyPaste();
  return 0;
}
