// libFuzzer: the terminal host's key decoder, bytes in and PC keys out, in-process: the bytes
// go to a KeyDecoder with the key strings of a real terminfo entry (FUZZ_TERM, xterm-256color
// by default), as the host hands it what it reads from the terminal.
//
// Checked: no input is lost or invented (every byte ends in an event or a counted drop, and
// nothing is held once the waits are over); every key is one a PC keyboard gives; no key
// without bytes; input without Esc gives exactly its characters; a paste (its marks around
// text without Esc) gives exactly its printable characters; whole control sequences give no
// more keys than there are; and how the bytes are split into reads, or spread over time
// within the waits, changes nothing (with one exception, below).
#include <chrono>
#include <clocale>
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
#include "pc/terminal/key_decoder.h"
#include "pc/terminal/key_map.h"

namespace {

using pc::terminal::KeyDecoder;
using pc::terminal::KeyEvent;
using pc::terminal::PcKey;

constexpr int kEscDelayMs = 25;

std::optional<pc::terminal::KeyTable> gTable;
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

// What the decoder made of an input: its events, as text, and its drops.
struct Outcome {
  std::vector<KeyEvent> events;
  std::string shown;
  std::size_t accounted = 0;  // bytes in events and drops
  std::size_t held = 0;
  bool waiting = false;
  std::size_t badBytes = 0;
};

std::string Show(const KeyEvent& e) {
  char b[48];
  std::snprintf(b, sizeof b, "%d:%02X:%02X:%d:%d:%d:%d:%d/%zu ", static_cast<int>(e.kind), e.key.ch, e.key.scan,
                static_cast<int>(e.mouse.kind), e.mouse.button, e.mouse.wheel, e.mouse.col, e.mouse.row, e.bytes);
  return b;
}

// Feeds the input in pieces, the i-th at `spacing` * (its first byte's offset).
Outcome Decode(std::string_view input, const std::vector<std::size_t>& cuts, int spacingMs) {
  KeyDecoder decoder(*gTable, kEscDelayMs);
  const KeyDecoder::Time start{};
  Outcome out;
  auto take = [&out](const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) {
      out.events.push_back(e);
      out.shown += Show(e);
      out.accounted += e.bytes;
    }
  };
  auto at = [&start, spacingMs](std::size_t offset) {
    return start + std::chrono::milliseconds(static_cast<long long>(spacingMs) * static_cast<long long>(offset));
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    take(decoder.Feed(input.substr(from, cut - from), at(from)));
    from = cut;
  }
  take(decoder.Feed(input.substr(from), at(from)));
  take(decoder.Expire(start + std::chrono::hours(1)));
  for (std::size_t i = 0; i < pc::terminal::kDropReasons; ++i) {
    const std::size_t n = decoder.dropped(static_cast<pc::terminal::Drop>(i));
    out.accounted += n;
    out.shown += "drop" + std::to_string(i) + "=" + std::to_string(n) + " ";
  }
  out.badBytes = decoder.dropped(pc::terminal::Drop::BadByte);
  out.held = decoder.held();
  out.waiting = decoder.Deadline().has_value();
  return out;
}

std::vector<PcKey> Keys(const Outcome& outcome) {
  std::vector<PcKey> keys;
  for (const KeyEvent& e : outcome.events) {
    if (e.kind != KeyEvent::Kind::Mouse) keys.push_back(e.key);
  }
  return keys;
}

// What input without Esc must give: its characters as the locale decodes them; a byte that
// starts no character is dropped alone. Pasted, the controls (and DEL) are dropped too.
std::optional<std::vector<PcKey>> PlainKeys(const uint8_t* data, std::size_t size, bool pasted = false) {
  std::vector<PcKey> keys;
  if (std::memchr(data, 0x1B, size) != nullptr) return std::nullopt;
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
std::optional<std::string_view> PastedText(std::string_view input) {
  constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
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
  std::setlocale(LC_ALL, "C.UTF-8");
  const char* term = std::getenv("FUZZ_TERM") != nullptr ? std::getenv("FUZZ_TERM") : "xterm-256color";
  gTable = pc::terminal::KeyTable::ForTerminalType(term);
  if (!gTable) {
    std::fprintf(stderr, "no terminfo entry for %s\n", term);
    std::abort();
  }
  CollectScans();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Decode(input, {}, 0);
  if (std::getenv("FUZZ_SHOW_KEYS") != nullptr) std::fprintf(stderr, "%s\n", whole.shown.c_str());

  if (whole.held != 0 || whole.waiting) Broken(std::to_string(whole.held) + " bytes still held", data, size);
  if (whole.accounted != size) {
    Broken(std::to_string(size) + " bytes gave " + std::to_string(whole.accounted) + " in events and drops", data,
           size);
  }
  for (const KeyEvent& e : whole.events) {
    if (e.bytes == 0) Broken("an event without bytes", data, size);
    if (e.kind != KeyEvent::Kind::Mouse && e.key.ch == 0 && gScans.count(e.key.scan) == 0) {
      Broken("scan code " + std::to_string(e.key.scan) + " is no key's", data, size);
    }
  }
  const std::vector<PcKey> keys = Keys(whole);
  if (const auto sequences = WholeSequences(data, size); sequences && keys.size() > *sequences) {
    Broken(std::to_string(*sequences) + " control sequences gave " + std::to_string(keys.size()) + " keys", data,
           size);
  }
  if (const auto plain = PlainKeys(data, size); plain && *plain != keys) {
    Broken("characters typed gave " + std::to_string(keys.size()) + " keys, not " + std::to_string(plain->size()),
           data, size);
  }
  if (const auto text = PastedText(input)) {
    const auto pasted = PlainKeys(reinterpret_cast<const uint8_t*>(text->data()), text->size(), true);
    if (*pasted != keys) {
      Broken("a paste gave " + std::to_string(keys.size()) + " keys, not its " + std::to_string(pasted->size()) +
                 " printable characters",
             data, size);
    }
  }

  // Read in pieces, the sizes taken from the input itself, at once or each byte as late as the
  // waits allow: the same. (Not quite with bytes that start no character: after an Esc only
  // what came with it counts, and what came after a dropped byte may not have come yet.)
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at < size;) {
    at += 1 + data[at] % 7;
    if (at < size) cuts.push_back(at);
  }
  if (Decode(input, cuts, 0).shown != whole.shown) Broken("read in pieces, it gave other events", data, size);
  std::vector<std::size_t> bytes;
  for (std::size_t at = 1; at < size; ++at) bytes.push_back(at);
  if (whole.badBytes == 0 && Decode(input, bytes, kEscDelayMs).shown != whole.shown) {
    Broken("a byte at a time, within the waits, it gave other events", data, size);
  }
  return 0;
}
