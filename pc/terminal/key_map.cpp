/*
 * Turns characters and key strings from a terminal into PC key codes. Fixed lists of key forms and
 * capability names, combined with the current terminfo entry, fill a KeyTable, a tree of key bytes
 * that Find walks from the start of the input. The building steps run in a set order, because
 * later ones rebind values that earlier ones put in or give way to strings already there. Single
 * characters need no table: MapChar and AltKey translate them directly, and PasteDecoder uses
 * MapChar to sort pasted text, keeping its own state between characters.
 */
#include "pc/terminal/key_map.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "pc/codepage437.h"

namespace pc::terminal {
namespace {

// Indexed by NavKey's numeric value, like the two arrays below, so all three must keep that enum's
// order. AltOf also relies on equal positions to get from a plain code to its Alt code.
constexpr std::array<uint8_t, 10> kNavPlain = {scan::kUp,   scan::kDown, scan::kLeft, scan::kRight,
                                               scan::kHome, scan::kEnd,  scan::kPgUp, scan::kPgDn,
                                               scan::kIns,  scan::kDel};
constexpr std::array<uint8_t, 10> kNavCtrl = {
    scan::kCtrlUp,   scan::kCtrlDown, scan::kCtrlLeft, scan::kCtrlRight, scan::kCtrlHome,
    scan::kCtrlEnd,  scan::kCtrlPgUp, scan::kCtrlPgDn, scan::kCtrlIns,   scan::kCtrlDel};
constexpr std::array<uint8_t, 10> kNavAlt = {
    scan::kAltUp,   scan::kAltDown, scan::kAltLeft, scan::kAltRight, scan::kAltHome,
    scan::kAltEnd,  scan::kAltPgUp, scan::kAltPgDn, scan::kAltIns,   scan::kAltDel};

// The BIOS gives Alt the first say, then Ctrl, then Shift.
enum class Shift : uint8_t { None, Shift, Ctrl, Alt };
// Combined modifiers collapse to one: 6 (Ctrl-Shift) counts as Ctrl and 8 (all three) as Alt. 1,
// or a number outside 2 to 8, means no modifier, which is why callers pass 1 for a plain key.
Shift ShiftOf(int modifier) {
  switch (modifier) {
    case 2: return Shift::Shift;
    case 5:
    case 6: return Shift::Ctrl;
    case 3:
    case 4:
    case 7:
    case 8: return Shift::Alt;
    default: return Shift::None;
  }
}

// Order matters where forms clash: FromTerminfo adds a form only if nothing in the table is in its
// way, so the earlier of two clashing forms stays.
std::vector<KeyForm> BuildForms() {
  std::vector<KeyForm> forms;
  const std::string esc = "\x1b";
  auto add = [&forms](std::string bytes, PcKey key) { forms.push_back({std::move(bytes), key}); };

  // Cursor keys and Home/End by their final letter: CSI and SS3 forms, xterm's modified forms.
  const std::array<std::pair<char, NavKey>, 6> lettered = {{{'A', NavKey::Up},
                                                            {'B', NavKey::Down},
                                                            {'C', NavKey::Right},
                                                            {'D', NavKey::Left},
                                                            {'H', NavKey::Home},
                                                            {'F', NavKey::End}}};
  // For 'A' this gives Esc [ A and Esc O A as plain Up, then Esc [ 1 ; 2 A to Esc [ 1 ; 8 A, of
  // which the one with 5 is Ctrl-Up.
  for (auto [final, nav] : lettered) {
    add(esc + "[" + final, NavKeyWith(nav, 1));
    add(esc + "O" + final, NavKeyWith(nav, 1));
    for (int m = 2; m <= 8; ++m) add(esc + "[1;" + std::to_string(m) + final, NavKeyWith(nav, m));
  }
  // rxvt: Ctrl with the arrows in SS3 with lower-case finals, Shift in CSI.
  const std::array<std::pair<char, NavKey>, 4> rxvtArrows = {
      {{'a', NavKey::Up}, {'b', NavKey::Down}, {'c', NavKey::Right}, {'d', NavKey::Left}}};
  for (auto [final, nav] : rxvtArrows) {
    add(esc + "O" + final, NavKeyWith(nav, 5));
    // Modifier 2 ends in the same code as the plain arrow, but the form must still be listed for
    // its bytes to be recognised as a key.
    add(esc + "[" + final, NavKeyWith(nav, 2));
  }
  // The VT220 editing keys (also tmux's and the Linux console's Home and End), with xterm's
  // modifier parameter and rxvt's modifier finals.
  const std::array<std::pair<int, NavKey>, 8> tilde = {{{1, NavKey::Home},
                                                        {2, NavKey::Ins},
                                                        {3, NavKey::Del},
                                                        {4, NavKey::End},
                                                        {5, NavKey::PgUp},
                                                        {6, NavKey::PgDn},
                                                        {7, NavKey::Home},
                                                        {8, NavKey::End}}};
  for (auto [number, nav] : tilde) {
    // With number 3, Esc [ 3 ~ is Del, while Esc [ 3 ; 5 ~ and Esc [ 3 ^ are both Ctrl-Del. Esc [
    // 3 @ is Ctrl-Shift, which comes out as Ctrl-Del too.
    const std::string head = esc + "[" + std::to_string(number);
    add(head + "~", NavKeyWith(nav, 1));
    for (int m = 2; m <= 8; ++m) add(head + ";" + std::to_string(m) + "~", NavKeyWith(nav, m));
    add(head + "^", NavKeyWith(nav, 5));
    add(head + "$", NavKeyWith(nav, 2));
    add(head + "@", NavKeyWith(nav, 6));
  }
  add(esc + "[Z", Extended(scan::kShiftTab));
  add(esc + "OM", Char(keys::kEnter));  // keypad Enter in application mode

  // F1-F4: SS3, VT220 and modified forms.
  for (int f = 1; f <= 4; ++f) {
    // F1 to F4 end in P to S and are numbered 11 to 14, so F3 is Esc O R or Esc [ 1 3 ~.
    const char final = static_cast<char>('P' + f - 1);
    // FunctionKeyWith is empty only for n outside 1 to 12, so the results in these loops can be
    // dereferenced unchecked.
    add(esc + "O" + final, *FunctionKeyWith(f, 1));
    add(esc + "[" + std::to_string(10 + f) + "~", *FunctionKeyWith(f, 1));
    for (int m = 2; m <= 8; ++m) {
      const std::string ms = std::to_string(m);
      add(esc + "[1;" + ms + final, *FunctionKeyWith(f, m));
      add(esc + "O" + ms + final, *FunctionKeyWith(f, m));
      add(esc + "[" + std::to_string(10 + f) + ";" + ms + "~", *FunctionKeyWith(f, m));
    }
  }
  // The Linux console's F1-F5.
  for (int f = 1; f <= 5; ++f) add(esc + "[[" + static_cast<char>('A' + f - 1), *FunctionKeyWith(f, 1));
  // F5-F12 in the VT220 numbering.
  const std::array<int, 8> numbers = {15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 8; ++i) {
    // The numbering skips 16 and 22, hence the table instead of arithmetic: i = 6 is F11 and sends
    // 23.
    const int f = 5 + i;
    const std::string head = esc + "[" + std::to_string(numbers[static_cast<std::size_t>(i)]);
    add(head + "~", *FunctionKeyWith(f, 1));
    for (int m = 2; m <= 8; ++m) add(head + ";" + std::to_string(m) + "~", *FunctionKeyWith(f, m));
  }
  // The keypad in application mode gives its characters.
  for (int d = 0; d <= 9; ++d) add(esc + "O" + static_cast<char>('p' + d), Char(static_cast<uint8_t>('0' + d)));
  for (auto [final, ch] : std::array<std::pair<char, char>, 6>{
           {{'j', '*'}, {'k', '+'}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='}}}) {
    add(esc + "O" + final, Char(static_cast<uint8_t>(ch)));
  }
  return forms;
}

// The digit in a name is the modifier parameter, so kLFT5 is Left with 5, Ctrl-Left. Names the
// entry lacks do no harm, as FromTerminfo looks each one up before using it.
std::vector<NamedKey> BuildNamed() {
  const std::array<std::pair<const char*, NavKey>, 10> bases = {{{"kUP", NavKey::Up},
                                                                 {"kDN", NavKey::Down},
                                                                 {"kLFT", NavKey::Left},
                                                                 {"kRIT", NavKey::Right},
                                                                 {"kHOM", NavKey::Home},
                                                                 {"kEND", NavKey::End},
                                                                 {"kPRV", NavKey::PgUp},
                                                                 {"kNXT", NavKey::PgDn},
                                                                 {"kIC", NavKey::Ins},
                                                                 {"kDC", NavKey::Del}}};
  std::vector<NamedKey> named;
  for (auto [base, nav] : bases) {
    named.push_back({base, NavKeyWith(nav, 2)});  // the plain name is the shifted key
    for (int m = 3; m <= 8; ++m) named.push_back({std::string(base) + std::to_string(m), NavKeyWith(nav, m)});
  }
  return named;
}

// Tells which key a kfN capability stands for. Number 13 is Shift-F3 in the VT220 layout but
// Shift-F1 in xterm's, so a wrong layout shifts the upper keys.
std::optional<PcKey> FunctionKeyNumber(int n, FunctionKeyLayout layout) {
  if (layout == FunctionKeyLayout::Vt220) {
    if (n >= 1 && n <= 10) return FunctionKeyWith(n, 1);
    if (n >= 11 && n <= 20) return FunctionKeyWith(n - 10, 2);
    return std::nullopt;
  }
  // kf0 falls out here and gets no PC key. The upper limit of 63 also keeps the block index below
  // within the six modifiers.
  if (n < 1 || n > 63) return std::nullopt;
  // Blocks of twelve: plain, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
  constexpr std::array<int, 6> modifiers = {1, 2, 5, 6, 3, 4};
  // For n = 37, 36 % 12 + 1 is F1 and 36 / 12 is block 3, modifier 6, which yields Ctrl-F1. For n
  // = 63 it is F3 in block 5, Alt-F3.
  return FunctionKeyWith((n - 1) % 12 + 1, modifiers[static_cast<std::size_t>((n - 1) / 12)]);
}

}  // namespace

// Shift has no codes of its own here and falls to the plain ones. The key is used as an array
// index unchecked, so it must be one of the enumerators.
PcKey NavKeyWith(NavKey key, int modifier) {
  const auto i = static_cast<std::size_t>(key);
  switch (ShiftOf(modifier)) {
    case Shift::Ctrl: return Extended(kNavCtrl[i]);
    case Shift::Alt: return Extended(kNavAlt[i]);
    default: return Extended(kNavPlain[i]);
  }
}

std::optional<PcKey> FunctionKeyWith(int n, int modifier) {
  if (n < 1 || n > 12) return std::nullopt;
  const bool low = n <= 10;
  // The codes of F1 to F10 and of F11 to F12 are two separate runs, so k counts from the start of
  // its own run. F12 with Ctrl has k = 1 and becomes kCtrlF11 + 1.
  const int k = low ? n - 1 : n - 11;
  int base = 0;
  switch (ShiftOf(modifier)) {
    case Shift::None: base = low ? scan::kF1 : scan::kF11; break;
    case Shift::Shift: base = low ? scan::kShiftF1 : scan::kShiftF11; break;
    case Shift::Ctrl: base = low ? scan::kCtrlF1 : scan::kCtrlF11; break;
    case Shift::Alt: base = low ? scan::kAltF1 : scan::kAltF11; break;
  }
  return Extended(static_cast<uint8_t>(base + k));
}

std::optional<PcKey> MapChar(char32_t wc) {
  // Must be tested first: as an ordinary character, 0 would become a PcKey with ch 0, which marks
  // an extended key, and with no scan code.
  if (wc == 0) return Extended(scan::kCtrl2);  // Ctrl-@, as the PC gives Ctrl-2
  if (wc == keys::kDelChar) return Char(keys::kBackspace);
  // Control characters from 1 to 0x1F pass through here unchanged, so Enter, Tab, Esc and the
  // Ctrl-letters keep their own codes.
  if (wc < 0x7F) return Char(static_cast<uint8_t>(wc));
  if (wc < 0xA0) return std::nullopt;  // C1 controls are no keys
  if (auto ch = UnicodeToCp437(wc)) return Char(*ch);
  return std::nullopt;
}

// Both cases of a letter give the same code. The codes for 1 to 9 are consecutive, so '3' is kAlt1
// + 2, while 0 is handled apart.
std::optional<PcKey> AltKey(char32_t wc) {
  if (wc >= 'a' && wc <= 'z') return Extended(scan::kAltLetters[wc - 'a']);
  if (wc >= 'A' && wc <= 'Z') return Extended(scan::kAltLetters[wc - 'A']);
  if (wc >= '1' && wc <= '9') return Extended(static_cast<uint8_t>(scan::kAlt1 + (wc - '1')));
  if (wc == '0') return Extended(scan::kAlt0);
  if (wc == '-') return Extended(scan::kAltMinus);
  if (wc == '=') return Extended(scan::kAltEquals);
  return std::nullopt;
}

// Only plain codes are matched, so Ctrl-Up or Shift-F1 gives nullopt. Shift-Up does become Alt-Up,
// because its code is the same as plain Up's.
std::optional<PcKey> AltOf(PcKey key) {
  if (key.ch != 0) return std::nullopt;
  for (std::size_t i = 0; i < kNavPlain.size(); ++i) {
    if (key.scan == kNavPlain[i]) return Extended(kNavAlt[i]);
  }
  for (int f = 1; f <= 12; ++f) {
    if (key == *FunctionKeyWith(f, 1)) return FunctionKeyWith(f, 3);
  }
  return std::nullopt;
}

// In the switch, a return means the character belonged to a sequence, while a break hands it to
// the code below as the paste's own. The end mark runs Text, Esc, Csi, with matched_ going 0, 1,
// 2, 3 before '~' returns End.
PasteDecoder::Step PasteDecoder::Feed(char32_t wc) {
  constexpr char32_t kEscape = 0x1B;
  constexpr std::string_view kEndParameters = "201";
  switch (state_) {
    case State::Esc:
      if (wc == '[') {
        state_ = State::Csi;
        matched_ = 0;
        return Step::Drop;
      }
      state_ = wc == 'O' ? State::Ss3 : State::Text;
      if (state_ == State::Ss3) return Step::Drop;
      break;  // a lone Esc: what follows is the paste's again
    case State::Ss3:
      state_ = State::Text;
      // An Esc here starts a new sequence; swallowing it would make an end mark that follows a
      // cut-off Esc O go unnoticed.
      if (wc == kEscape) break;
      return Step::Drop;
    case State::Csi:
      if (wc == kEscape) break;  // cut short: a new sequence starts
      if (wc >= 0x20 && wc < 0x40) {
        // Parameters and intermediates up to the final byte.
        const auto at = static_cast<std::size_t>(matched_);
        // Once -1, matched_ stays -1 until the next Esc [. A longer parameter such as 2011 also
        // fails, since position 3 is past the end of "201", and 20 stops at 2, so neither ends the
        // paste.
        matched_ = matched_ >= 0 && at < kEndParameters.size() && wc == static_cast<char32_t>(kEndParameters[at])
                       ? matched_ + 1
                       : -1;
        return Step::Drop;
      }
      // Set before the returns, so the decoder is back in Text after the end mark and ready for
      // another paste.
      state_ = State::Text;
      if (wc >= 0x40 && wc < 0x7F) return wc == '~' && matched_ == 3 ? Step::End : Step::Drop;
      break;  // not a CSI after all: the character is the paste's
    case State::Text: break;
  }
  if (wc == kEscape) {
    state_ = State::Esc;
    return Step::Drop;
  }
  state_ = State::Text;
  // Must come before MapChar, which accepts these characters and would turn a pasted line end or
  // DEL into a key that acts.
  if (wc < 0x20 || wc == keys::kDelChar) return Step::Drop;
  return MapChar(wc) ? Step::Type : Step::Drop;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const std::vector<KeyForm>& KeyForms() {
  static const std::vector<KeyForm> forms = BuildForms();
  return forms;
}

const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> named = BuildNamed();
  return named;
}

// With no kf13 the xterm layout is assumed. A string such as Esc [ 2 5 ~ has neither a semicolon
// nor an O in second place, so it means VT220.
FunctionKeyLayout LayoutFromKf13(const char* kf13) {
  if (kf13 == nullptr || *kf13 == '\0') return FunctionKeyLayout::Xterm;
  // xterm's Shift-F1 carries the modifier (ESC [ 1 ; 2 P, ESC O 2 P); a VT220's F13 does not.
  if (std::strchr(kf13, ';') != nullptr) return FunctionKeyLayout::Xterm;
  // The length test comes first so that the third byte is read only when it exists.
  if (std::strlen(kf13) >= 3 && kf13[1] == 'O' && kf13[2] >= '2' && kf13[2] <= '8') {
    return FunctionKeyLayout::Xterm;
  }
  return FunctionKeyLayout::Vt220;
}

namespace {

// Every standard key capability, in the order of the key codes' names: where an entry gives two
// of them the same string, the later one is the key (as ncurses has always read the entry).
constexpr std::array<const char*, 150> kKeyCaps = {
    "ka1", "ka3", "kb2", "kbs", "kbeg", "kcbt", "kc1", "kc3", "kcan", "ktbc", "kclr", "kclo", "kcmd",
    "kcpy", "kcrt", "kctab", "kdch1", "kdl1", "kcud1", "krmir", "kend", "kent", "kel", "ked", "kext",
    "kf0", "kf1", "kf10", "kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19",
    "kf2", "kf20", "kf21", "kf22", "kf23", "kf24", "kf25", "kf26", "kf27", "kf28", "kf29", "kf3",
    "kf30", "kf31", "kf32", "kf33", "kf34", "kf35", "kf36", "kf37", "kf38", "kf39", "kf4", "kf40",
    "kf41", "kf42", "kf43", "kf44", "kf45", "kf46", "kf47", "kf48", "kf49", "kf5", "kf50", "kf51",
    "kf52", "kf53", "kf54", "kf55", "kf56", "kf57", "kf58", "kf59", "kf6", "kf60", "kf61", "kf62",
    "kf63", "kf7", "kf8", "kf9", "kfnd", "khlp", "khome", "kich1", "kil1", "kcub1", "kll", "kmrk",
    "kmsg", "kmous", "kmov", "knxt", "knp", "kopn", "kopt", "kpp", "kprv", "kprt", "krdo", "kref",
    "krfr", "krpl", "krst", "kres", "kcuf1", "ksav", "kBEG", "kCAN", "kCMD", "kCPY", "kCRT", "kDC",
    "kDL", "kslt", "kEND", "kEOL", "kEXT", "kind", "kFND", "kHLP", "kHOM", "kIC", "kLFT", "kMSG",
    "kMOV", "kNXT", "kOPT", "kPRV", "kPRT", "kri", "kRDO", "kRPL", "kRIT", "kRES", "kSAV", "kSPD",
    "khts", "kUND", "kspd", "kund", "kcuu1"};

// The standard keys that are PC keys; the others (Help, Undo, Cancel, ...) the PC has not.
enum class CapKind : uint8_t { Nav, Center, ShiftTab, Backspace, Enter };
// nav means something only when kind is Nav; other kinds leave it at its default.
struct CapKey {
  std::string_view cap;
  CapKind kind;
  NavKey nav = NavKey::Up;
};
// A standard capability that is neither here nor a kfN or kmous gets a value without a key, so its
// string is still read whole. Shifted names such as kLFT share the plain key's code.
constexpr std::array<CapKey, 30> kCapKeys = {{
    {"kcuu1", CapKind::Nav, NavKey::Up},    {"kri", CapKind::Nav, NavKey::Up},
    {"kcud1", CapKind::Nav, NavKey::Down},  {"kind", CapKind::Nav, NavKey::Down},
    {"kcub1", CapKind::Nav, NavKey::Left},  {"kLFT", CapKind::Nav, NavKey::Left},
    {"kcuf1", CapKind::Nav, NavKey::Right}, {"kRIT", CapKind::Nav, NavKey::Right},
    {"khome", CapKind::Nav, NavKey::Home},  {"kHOM", CapKind::Nav, NavKey::Home},
    {"kfnd", CapKind::Nav, NavKey::Home},   {"ka1", CapKind::Nav, NavKey::Home},
    {"kend", CapKind::Nav, NavKey::End},    {"kEND", CapKind::Nav, NavKey::End},
    {"kslt", CapKind::Nav, NavKey::End},    {"kc1", CapKind::Nav, NavKey::End},
    {"kpp", CapKind::Nav, NavKey::PgUp},    {"kPRV", CapKind::Nav, NavKey::PgUp},
    {"ka3", CapKind::Nav, NavKey::PgUp},    {"knp", CapKind::Nav, NavKey::PgDn},
    {"kNXT", CapKind::Nav, NavKey::PgDn},   {"kc3", CapKind::Nav, NavKey::PgDn},
    {"kich1", CapKind::Nav, NavKey::Ins},   {"kIC", CapKind::Nav, NavKey::Ins},
    {"kdch1", CapKind::Nav, NavKey::Del},   {"kDC", CapKind::Nav, NavKey::Del},
    {"kb2", CapKind::Center},               {"kcbt", CapKind::ShiftTab},
    {"kbs", CapKind::Backspace},            {"kent", CapKind::Enter},
}};

PcKey KeyOf(const CapKey& k) {
  switch (k.kind) {
    case CapKind::Nav: break;
    case CapKind::Center: return Extended(scan::kCenter);
    case CapKind::ShiftTab: return Extended(scan::kShiftTab);
    case CapKind::Backspace: return Char(keys::kBackspace);
    case CapKind::Enter: return Char(keys::kEnter);
  }
  return NavKeyWith(k.nav, 1);
}

// tigetstr gives null for a capability the entry lacks and -1 for a name that is no string
// capability. Folding these and the empty string into null means callers test once and never get
// an empty key string.
const char* Cap(const char* name) {
  const char* s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') ? nullptr : s;
}

// A key string's byte as the terminal sends it: terminfo writes a NUL as 0x80 (the PC consoles'
// keys start with one).
uint8_t SentByte(char c) {
  // Add and Defined both convert their bytes this way and so agree with each other; Find compares
  // the input bytes as they are.
  const auto byte = static_cast<uint8_t>(c);
  return byte == 0x80 ? 0 : byte;
}

// The caller must already have found cap in the current entry: the kmous branch reads the last
// byte of its string without checking for null or empty.
KeyValue StandardKey(std::string_view cap, FunctionKeyLayout layout) {
  KeyValue value;
  if (cap == "kmous") {
    // The SGR form ends in '<'.
    const char* kmous = Cap("kmous");
    value.mouse = kmous[std::strlen(kmous) - 1] == '<' ? KeyValue::Mouse::Sgr : KeyValue::Mouse::X10;
    return value;
  }
  // The digit test keeps kfnd out of this branch. For kf12 the loop makes 1, then 1 * 10 + 2 = 12.
  if (cap.size() > 2 && cap.substr(0, 2) == "kf" && cap[2] >= '0' && cap[2] <= '9') {
    int n = 0;
    for (const char c : cap.substr(2)) n = n * 10 + (c - '0');
    value.key = FunctionKeyNumber(n, layout);
    return value;
  }
  for (const CapKey& k : kCapKeys) {
    if (k.cap == cap) value.key = KeyOf(k);
  }
  return value;
}

// The entry's own capabilities beyond the standard ones whose names mark them as keys.
std::vector<const char*> ExtendedKeyNames() {
  std::vector<const char*> names;
  if (cur_term == nullptr) return names;
  const TERMTYPE& type = cur_term->type;
  // ext_Names lists the names of booleans, then numbers, then strings. With 2 booleans and 1
  // number, the first string's name is at index 3.
  const int first = type.ext_Booleans + type.ext_Numbers;
  for (int i = 0; i < type.ext_Strings; ++i) {
    const char* name = type.ext_Names[first + i];
    if (name != nullptr && name[0] == 'k') names.push_back(name);
  }
  return names;
}

}  // namespace

// Each node links to its first child and next sibling by index, not by pointer, since nodes_ may
// move as it grows. The bytes are copied into nodes, so the table does not depend on the terminfo
// entry afterwards. Adding the same string again replaces its value, so the last one added counts.
void KeyTable::Add(std::string_view bytes, const KeyValue& value) {
  int node = 0;
  for (const char c : bytes) {
    const uint8_t byte = SentByte(c);
    int child = nodes_[static_cast<std::size_t>(node)].child;
    while (child >= 0 && nodes_[static_cast<std::size_t>(child)].byte != byte) {
      child = nodes_[static_cast<std::size_t>(child)].sibling;
    }
    if (child < 0) {
      child = static_cast<int>(nodes_.size());
      Node added;
      added.byte = byte;
      // The new node goes to the front of its parent's child list. The parent is looked up again
      // after push_back, which may have moved it.
      added.sibling = nodes_[static_cast<std::size_t>(node)].child;
      nodes_.push_back(added);
      nodes_[static_cast<std::size_t>(node)].child = child;
    }
    node = child;
  }
  Node& end = nodes_[static_cast<std::size_t>(node)];
  if (end.value < 0) {
    end.value = static_cast<int32_t>(values_.size());
    values_.push_back(value);
  } else {
    values_[static_cast<std::size_t>(end.value)] = value;
  }
}

// Walks the tree one byte per call and reports the deepest key on the path. If Esc O P has value
// index 4, then Esc O P 1 gives 5, Esc O gives -1 and Esc O Q gives 0.
int KeyTable::Defined(int first, std::string_view bytes) const {
  if (bytes.empty()) return 0;
  for (int n = first; n >= 0; n = nodes_[static_cast<std::size_t>(n)].sibling) {
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    if (node.byte != SentByte(bytes[0])) continue;
    if (bytes.size() == 1 && node.child >= 0) return -1;
    const int deeper = Defined(node.child, bytes.substr(1));
    // A node without a value holds -1, so value + 1 is then 0, meaning no clash.
    return deeper != 0 ? deeper : node.value + 1;
  }
  return 0;
}

// Stops at the first node with a value, so a longer string that begins with a key is never
// reached. Esc [ alone is Partial, Esc [ A x is Whole with length 3, and empty input is None. The
// value returned points into the table.
KeyTable::Match KeyTable::Find(std::string_view input) const {
  Match match;
  int node = 0;
  for (std::size_t i = 0;; ++i) {
    if (i == input.size()) {
      if (i > 0) match.kind = Match::Kind::Partial;
      return match;
    }
    int child = nodes_[static_cast<std::size_t>(node)].child;
    while (child >= 0 && nodes_[static_cast<std::size_t>(child)].byte != static_cast<uint8_t>(input[i])) {
      child = nodes_[static_cast<std::size_t>(child)].sibling;
    }
    // No shorter key can have been passed on the way, as the loop would have returned it, so a
    // mismatch means None.
    if (child < 0) return match;
    const Node& next = nodes_[static_cast<std::size_t>(child)];
    if (next.value >= 0) {
      match.kind = Match::Kind::Whole;
      match.length = i + 1;
      match.value = &values_[static_cast<std::size_t>(next.value)];
      return match;
    }
    node = child;
  }
}

KeyTable KeyTable::FromTerminfo() {
  KeyTable table;
  // Needed before the loop below, which passes the layout on to number the kfN keys.
  table.layout_ = LayoutFromKf13(Cap("kf13"));
  for (const char* cap : kKeyCaps) {
    if (const char* s = Cap(cap)) table.Add(s, StandardKey(cap, table.layout_));
  }
  // The entry's extended keys that the PC has are named below; the rest are read and dropped.
  for (const char* name : ExtendedKeyNames()) {
    const char* s = Cap(name);
    // Added without a PC key for now. This pass has to precede the binding of NamedKeys(), since
    // bind only changes values that are already in the table.
    if (s != nullptr && table.Defined(s) == 0) table.Add(s, KeyValue{});
  }
  auto bind = [&table](std::string_view bytes, PcKey key) {
    // Replaces the key of an existing value and adds no string. Unknown strings (0) and those that
    // start longer keys (-1) are left as they are.
    if (const int at = table.Defined(bytes); at > 0) table.values_[static_cast<std::size_t>(at - 1)].key = key;
  };
  // A key the entry sends as one control character is that character: the Linux console's
  // kspd is Ctrl-Z, and Backspace is Backspace whatever the entry calls it.
  for (int byte = 1; byte <= 0x7F; byte = byte == 0x1F ? 0x7F : byte + 1) {
    const char one = static_cast<char>(byte);
    if (const auto key = MapChar(static_cast<char32_t>(byte))) bind(std::string_view(&one, 1), *key);
  }
  for (const NamedKey& named : NamedKeys()) {
    if (const char* s = Cap(named.cap.c_str())) bind(s, named.key);
  }
  // The terminal's own entry wins; a form that clashes with one of its strings is left out.
  for (const KeyForm& form : KeyForms()) {
    if (table.Defined(form.bytes) == 0) table.Add(form.bytes, KeyValue{form.key});
  }
  return table;
}

// The terminal is set up on /dev/null, so the real one is not touched. Passing &status makes
// setupterm return its errors; with a null pointer it would print a message and exit the program.
std::optional<KeyTable> KeyTable::ForTerminalType(const char* term) {
  TERMINAL* const current = cur_term;
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int status = 0;
  std::optional<KeyTable> table;
  if (fd >= 0 && setupterm(term, fd, &status) == OK) {
    // The table must be complete before del_curterm frees the entry whose strings it is read from.
    table = FromTerminfo();
    del_curterm(cur_term);
  }
  if (fd >= 0) close(fd);
  // Runs on failure too, so the caller's terminal is current again whether or not a table was
  // built.
  set_curterm(current);
  return table;
}

}  // namespace pc::terminal
