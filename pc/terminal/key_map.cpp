#include "pc/terminal/key_map.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstring>
#include <string_view>

#include "pc/codepage437.h"

namespace pc::terminal {
namespace {

// Our own key codes for the forms we register; ncurses numbers its extended keys just above
// KEY_MAX, far below these.
constexpr int kFirstFormCode = 0x2000;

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
    const char final = static_cast<char>('P' + f - 1);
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

std::optional<PcKey> FunctionKeyNumber(int n, FunctionKeyLayout layout) {
  if (layout == FunctionKeyLayout::Vt220) {
    if (n >= 1 && n <= 10) return FunctionKeyWith(n, 1);
    if (n >= 11 && n <= 20) return FunctionKeyWith(n - 10, 2);
    return std::nullopt;
  }
  if (n < 1 || n > 63) return std::nullopt;
  // Blocks of twelve: plain, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
  constexpr std::array<int, 6> modifiers = {1, 2, 5, 6, 3, 4};
  return FunctionKeyWith((n - 1) % 12 + 1, modifiers[static_cast<std::size_t>((n - 1) / 12)]);
}

}  // namespace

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
  if (wc == 0) return Extended(scan::kCtrl2);  // Ctrl-@, as the PC gives Ctrl-2
  if (wc == keys::kDelChar) return Char(keys::kBackspace);
  if (wc < 0x7F) return Char(static_cast<uint8_t>(wc));
  if (wc < 0xA0) return std::nullopt;  // C1 controls are no keys
  if (auto ch = UnicodeToCp437(wc)) return Char(*ch);
  return std::nullopt;
}

std::optional<PcKey> AltKey(char32_t wc) {
  if (wc >= 'a' && wc <= 'z') return Extended(scan::kAltLetters[wc - 'a']);
  if (wc >= 'A' && wc <= 'Z') return Extended(scan::kAltLetters[wc - 'A']);
  if (wc >= '1' && wc <= '9') return Extended(static_cast<uint8_t>(scan::kAlt1 + (wc - '1')));
  if (wc == '0') return Extended(scan::kAlt0);
  if (wc == '-') return Extended(scan::kAltMinus);
  if (wc == '=') return Extended(scan::kAltEquals);
  return std::nullopt;
}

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
      if (wc == kEscape) break;
      return Step::Drop;
    case State::Csi:
      if (wc == kEscape) break;  // cut short: a new sequence starts
      if (wc >= 0x20 && wc < 0x40) {
        // Parameters and intermediates up to the final byte.
        const auto at = static_cast<std::size_t>(matched_);
        matched_ = matched_ >= 0 && at < kEndParameters.size() && wc == static_cast<char32_t>(kEndParameters[at])
                       ? matched_ + 1
                       : -1;
        return Step::Drop;
      }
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
  if (wc < 0x20 || wc == keys::kDelChar) return Step::Drop;
  return MapChar(wc) ? Step::Type : Step::Drop;
}

const std::vector<KeyForm>& KeyForms() {
  static const std::vector<KeyForm> forms = BuildForms();
  return forms;
}

const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> named = BuildNamed();
  return named;
}

FunctionKeyLayout LayoutFromKf13(const char* kf13) {
  if (kf13 == nullptr || *kf13 == '\0') return FunctionKeyLayout::Xterm;
  // xterm's Shift-F1 carries the modifier (ESC [ 1 ; 2 P, ESC O 2 P); a VT220's F13 does not.
  if (std::strchr(kf13, ';') != nullptr) return FunctionKeyLayout::Xterm;
  if (std::strlen(kf13) >= 3 && kf13[1] == 'O' && kf13[2] >= '2' && kf13[2] <= '8') {
    return FunctionKeyLayout::Xterm;
  }
  return FunctionKeyLayout::Vt220;
}

std::optional<PcKey> KeyMap::Map(bool isKeyCode, uint32_t value) const {
  if (!isKeyCode) return MapChar(static_cast<char32_t>(value));
  const int code = static_cast<int>(value);
  if (auto it = bound_.find(code); it != bound_.end()) return it->second;
  switch (code) {
    case KEY_UP:
    case KEY_SR: return NavKeyWith(NavKey::Up, 1);
    case KEY_DOWN:
    case KEY_SF: return NavKeyWith(NavKey::Down, 1);
    case KEY_LEFT:
    case KEY_SLEFT: return NavKeyWith(NavKey::Left, 1);
    case KEY_RIGHT:
    case KEY_SRIGHT: return NavKeyWith(NavKey::Right, 1);
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_FIND:
    case KEY_A1: return NavKeyWith(NavKey::Home, 1);
    case KEY_END:
    case KEY_SEND:
    case KEY_SELECT:
    case KEY_C1: return NavKeyWith(NavKey::End, 1);
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3: return NavKeyWith(NavKey::PgUp, 1);
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3: return NavKeyWith(NavKey::PgDn, 1);
    case KEY_IC:
    case KEY_SIC: return NavKeyWith(NavKey::Ins, 1);
    case KEY_DC:
    case KEY_SDC: return NavKeyWith(NavKey::Del, 1);
    case KEY_B2: return Extended(scan::kCenter);
    case KEY_BTAB: return Extended(scan::kShiftTab);
    case KEY_BACKSPACE: return Char(keys::kBackspace);
    case KEY_ENTER: return Char(keys::kEnter);
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(63)) return FunctionKeyNumber(code - KEY_F0, layout);
  return std::nullopt;
}

KeyMap KeyMap::ForCurrentTerminal() {
  KeyMap map;
  auto cap = [](const std::string& name) -> const char* {
    const char* s = tigetstr(name.c_str());
    return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
  };
  map.layout = LayoutFromKf13(cap("kf13"));
  // A key the entry sends as one control character is that character: the Linux console's
  // kspd is Ctrl-Z, which would otherwise arrive as KEY_SUSPEND and be lost.
  for (int byte = 0; byte <= 0x7F; byte = byte == 0x1F ? 0x7F : byte + 1) {
    const char definition[2] = {static_cast<char>(byte), '\0'};
    const int code = byte == 0 ? 0 : key_defined(definition);
    if (code > 0) {
      if (const auto key = MapChar(static_cast<char32_t>(byte))) map.Bind(code, *key);
    }
  }
  for (const NamedKey& named : NamedKeys()) {
    if (const char* s = cap(named.cap)) {
      const int code = key_defined(s);
      if (code > 0) map.Bind(code, named.key);
    }
  }
  int next = kFirstFormCode;
  for (const KeyForm& form : KeyForms()) {
    // The terminal's own entry wins; a form that clashes with one of its prefixes is left out.
    if (key_defined(form.bytes.c_str()) != 0) continue;
    if (define_key(form.bytes.c_str(), next) == OK) map.Bind(next++, form.key);
  }
  return map;
}

}  // namespace pc::terminal
