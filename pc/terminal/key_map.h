// Keys as a PC keyboard gives them: what ncurses reports (a character or a key code) becomes
// the character, or 0 and the scan code. The terminal's own key sequences come from terminfo;
// the forms other terminals send for the same keys are registered with ncurses at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/keys.h"

namespace pc::terminal {

struct PcKey {
  uint8_t ch = 0;    // 0: an extended key, see scan
  uint8_t scan = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

inline constexpr PcKey Char(uint8_t ch) { return PcKey{ch, 0}; }
inline constexpr PcKey Extended(uint8_t scan) { return PcKey{0, scan}; }

// Scan codes of the extended keys the system reads.
namespace scan = pc::keys::scan;

// How a terminal numbers its shifted function keys.
enum class FunctionKeyLayout : uint8_t {
  Xterm,  // F13.. Shift-F1.., F25.. Ctrl-F1.., F37.. Ctrl-Shift-F1.., F49.. Alt-F1..
  Vt220,  // F11..F20 are Shift-F1..F10 (the Linux console and its kind)
};

// The navigation keys and the modifier a terminal reports with them (xterm's parameter:
// 2 Shift, 3 Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt, 8 all three).
enum class NavKey : uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };
PcKey NavKeyWith(NavKey key, int modifier);
// Function key n (1..12) with a modifier parameter; nullopt where the PC has no code.
std::optional<PcKey> FunctionKeyWith(int n, int modifier);

// A typed character: 0x7F is Backspace, non-ASCII letters become their code page 437 codes.
std::optional<PcKey> MapChar(char32_t wc);
// Esc followed at once by wc: the PC's Alt code for letters and digits.
std::optional<PcKey> AltKey(char32_t wc);
// Esc followed at once by a key's own sequence, as terminals send Alt with it: the Alt form
// of a function or cursor key; nullopt for keys without one.
std::optional<PcKey> AltOf(PcKey key);

// A paste, between the terminal's bracketed-paste marks (Esc [ 200 ~ and Esc [ 201 ~): what
// it types is text, never keys that act. Fed one character at a time, as they are read (a
// paste may come in several reads), it tells what becomes of each: printable characters are
// typed as MapChar maps them; controls (Enter, Tab, Esc, Ctrl-letters, DEL) and whole control
// sequences in the paste are dropped; the end mark ends it.
class PasteDecoder {
 public:
  enum class Step : uint8_t { Type, Drop, End };
  Step Feed(char32_t wc);
  // A key ncurses decoded inside the paste (a control sequence it knows): dropped, and any
  // sequence in progress with it.
  void DropKey() { state_ = State::Text; }

 private:
  enum class State : uint8_t { Text, Esc, Csi, Ss3 };
  State state_ = State::Text;
  int matched_ = 0;  // how much of "201" the parameters of the CSI in progress match; -1: none
};

// One key form that not every terminfo entry lists.
struct KeyForm {
  std::string bytes;
  PcKey key;
};
// Every form the host registers when the terminal's own entry does not define it: SS3 and CSI
// cursor keys, the VT220, rxvt and Linux console editing and function keys, xterm's
// modified keys.
const std::vector<KeyForm>& KeyForms();

// Terminfo names of keys whose key codes ncurses numbers per terminal type.
struct NamedKey {
  std::string cap;
  PcKey key;
};
const std::vector<NamedKey>& NamedKeys();

class KeyMap {
 public:
  // What ncurses reported: a key code (get_wch answered KEY_CODE_YES) or a character.
  std::optional<PcKey> Map(bool isKeyCode, uint32_t value) const;

  void Bind(int code, PcKey key) { bound_[code] = key; }
  FunctionKeyLayout layout = FunctionKeyLayout::Xterm;

  // For the running ncurses screen: looks the named keys up in terminfo, registers the missing
  // forms with define_key, and picks the function-key layout from the entry's kf13.
  static KeyMap ForCurrentTerminal();

 private:
  std::unordered_map<int, PcKey> bound_;
};

// The layout a terminfo kf13 string implies: xterm's carry a modifier parameter.
FunctionKeyLayout LayoutFromKf13(const char* kf13);

}  // namespace pc::terminal
