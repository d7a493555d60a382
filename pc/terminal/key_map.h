// Keys as a PC keyboard gives them: what a terminal sends (a character or a key string)
// becomes the character, or 0 and the scan code. The terminal's own key strings come from its
// terminfo entry; the forms other terminals send for the same keys are added to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  // A whole key string inside the paste (a control sequence the terminal's table knows):
  // dropped, and any sequence in progress with it.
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
// Every form the host knows beside the terminal's own entry, used where the entry does not
// define it: SS3 and CSI cursor keys, the VT220, rxvt and Linux console editing and function
// keys, xterm's modified keys, the keypad in application mode.
const std::vector<KeyForm>& KeyForms();

// Terminfo names of keys that not every entry has (the modified cursor and editing keys), and
// the PC keys they are.
struct NamedKey {
  std::string cap;
  PcKey key;
};
const std::vector<NamedKey>& NamedKeys();

// What one of a terminal's key strings is: a PC key, a key of the terminal's that the PC
// keyboard does not have (key empty: read whole and dropped), or the start of a mouse report.
struct KeyValue {
  enum class Mouse : uint8_t { None, Sgr, X10 };
  std::optional<PcKey> key;
  Mouse mouse = Mouse::None;
};

// The key strings a terminal sends, as a tree of their bytes: the terminal's own from its
// terminfo entry (the standard key capabilities, then the entry's extended ones such as kLFT5
// and kpADD), then the forms of KeyForms() that clash with none of them. Of two strings where
// one starts the other, the shorter is the key.
class KeyTable {
 public:
  struct Match {
    enum class Kind : uint8_t { None, Partial, Whole };
    Kind kind = Kind::None;
    std::size_t length = 0;          // Whole: the bytes of the key
    const KeyValue* value = nullptr;  // Whole
  };
  // The key that the input starts with; Partial when the input so far is the start of one.
  Match Find(std::string_view input) const;

  // The entry of the terminal set up with setupterm.
  static KeyTable FromTerminfo();
  // The entry of a terminal type other than the one in use (tests and tools); nothing when
  // terminfo has none. The terminal in use stays current.
  static std::optional<KeyTable> ForTerminalType(const char* term);

  FunctionKeyLayout layout() const { return layout_; }

 private:
  struct Node {
    uint8_t byte = 0;
    int32_t child = -1;
    int32_t sibling = -1;
    int32_t value = -1;  // index into values_
  };
  void Add(std::string_view bytes, const KeyValue& value);
  // What the table has for a string about to be added: the value's index + 1 when it is a key
  // (or a key starts it), -1 when it starts longer keys, 0 when it clashes with nothing.
  int Defined(int first, std::string_view bytes) const;
  int Defined(std::string_view bytes) const { return Defined(nodes_[0].child, bytes); }

  std::vector<Node> nodes_ = std::vector<Node>(1);  // nodes_[0]: the root
  std::vector<KeyValue> values_;
  FunctionKeyLayout layout_ = FunctionKeyLayout::Xterm;
};

// The layout a terminfo kf13 string implies: xterm's carry a modifier parameter.
FunctionKeyLayout LayoutFromKf13(const char* kf13);

}  // namespace pc::terminal
