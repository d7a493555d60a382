// The keys of real terminfo entries, as PC keys: the strings of keys like Ctrl-Left differ
// between TERM values, and the forms a terminal's entry leaves out are added by the host.
#include "pc/terminal/key_map.h"

#include <curses.h>
#include <term.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pc/codepage437.h"
#include "pc/terminal/key_decoder.h"

namespace {

using pc::terminal::Char;
using pc::terminal::Extended;
using pc::terminal::KeyDecoder;
using pc::terminal::KeyEvent;
using pc::terminal::KeyTable;
using pc::terminal::PcKey;

struct Typed {
  char32_t wc;
};
struct Cap {
  const char* name;  // a terminfo key name: its string is looked up for the TERM at hand
};
struct Bytes {
  const char* bytes;  // a key sequence
};
using Reported = std::variant<Typed, Cap, Bytes>;

struct Case {
  const char* term;
  const char* name;
  Reported reported;
  std::optional<PcKey> expected;
};

// The first key the bytes give, all of them at once and nothing after them.
std::optional<PcKey> Decode(const KeyTable& table, const std::string& bytes) {
  KeyDecoder decoder(table, 25);
  const KeyDecoder::Time start{};
  std::vector<KeyEvent> events = decoder.Feed(bytes, start);
  for (const KeyEvent& event : decoder.Expire(start + std::chrono::seconds(5))) events.push_back(event);
  if (events.empty() || events[0].kind != KeyEvent::Kind::Key) return std::nullopt;
  return events[0].key;
}

std::optional<PcKey> Map(const char* term, const KeyTable& table, const Reported& reported, std::string& why) {
  if (const auto* typed = std::get_if<Typed>(&reported)) return Decode(table, pc::EncodeUtf8(typed->wc));
  if (const auto* bytes = std::get_if<Bytes>(&reported)) return Decode(table, bytes->bytes);
  // The entry's own string for the key, read as setupterm gives it.
  const char* name = std::get<Cap>(reported).name;
  int status = 0;
  TERMINAL* const current = cur_term;
  std::string value;
  if (setupterm(term, 2, &status) == OK) {
    const char* s = tigetstr(name);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) value = s;
    del_curterm(cur_term);
  }
  set_curterm(current);
  if (value.empty()) {
    why = "the entry has no " + std::string(name);
    return std::nullopt;
  }
  return Decode(table, value);
}

std::string Show(const std::optional<PcKey>& key) {
  if (!key) return "nothing";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, key->ch == 0 ? "0 %02X" : "%02X", key->ch == 0 ? key->scan : key->ch);
  return buffer;
}

const Case kCases[] = {
    // Typed characters, whatever the terminal.
    {"xterm-256color", "Backspace as DEL", Typed{0x7F}, Char(0x08)},
    {"xterm-256color", "Backspace as BS", Typed{0x08}, Char(0x08)},
    {"xterm-256color", "Enter", Typed{0x0D}, Char(0x0D)},
    {"xterm-256color", "Ctrl-J", Typed{0x0A}, Char(0x0A)},
    {"xterm-256color", "Tab", Typed{0x09}, Char(0x09)},
    {"xterm-256color", "Esc", Typed{0x1B}, Char(0x1B)},
    {"xterm-256color", "Ctrl-A", Typed{0x01}, Char(0x01)},
    {"xterm-256color", "Ctrl-Z", Typed{0x1A}, Char(0x1A)},
    {"xterm-256color", "Ctrl-@", Typed{0x00}, Extended(0x03)},
    {"xterm-256color", "letter", Typed{'q'}, Char('q')},
    {"xterm-256color", "e acute", Typed{0xE9}, Char(0x82)},
    {"xterm-256color", "sharp s", Typed{0xDF}, Char(0xE1)},
    {"xterm-256color", "no-break space", Typed{0xA0}, Char(0xFF)},
    {"xterm-256color", "a letter the PC lacks", Typed{0x4E00}, std::nullopt},
    {"xterm-256color", "a C1 control", Typed{0x85}, std::nullopt},
    // The standard key names.
    {"xterm-256color", "Up", Cap{"kcuu1"}, Extended(0x48)},
    {"xterm-256color", "Down", Cap{"kcud1"}, Extended(0x50)},
    {"xterm-256color", "Left", Cap{"kcub1"}, Extended(0x4B)},
    {"xterm-256color", "Right", Cap{"kcuf1"}, Extended(0x4D)},
    {"xterm-256color", "Home", Cap{"khome"}, Extended(0x47)},
    {"xterm-256color", "End", Cap{"kend"}, Extended(0x4F)},
    {"xterm-256color", "PgUp", Cap{"kpp"}, Extended(0x49)},
    {"xterm-256color", "PgDn", Cap{"knp"}, Extended(0x51)},
    {"xterm-256color", "Ins", Cap{"kich1"}, Extended(0x52)},
    {"xterm-256color", "Del", Cap{"kdch1"}, Extended(0x53)},
    {"xterm-256color", "Shift-Tab", Cap{"kcbt"}, Extended(0x0F)},
    {"xterm-256color", "Backspace key", Cap{"kbs"}, Char(0x08)},
    {"xterm-256color", "keypad Enter", Cap{"kent"}, Char(0x0D)},
    {"xterm-256color", "Shift-Left", Cap{"kLFT"}, Extended(0x4B)},
    {"vt220", "Find (Home on a VT220)", Cap{"kfnd"}, Extended(0x47)},
    {"vt220", "Select (End on a VT220)", Cap{"kslt"}, Extended(0x4F)},
    // Function keys in xterm's numbering: twelve for each modifier.
    {"xterm-256color", "F1", Cap{"kf1"}, Extended(0x3B)},
    {"xterm-256color", "F10", Cap{"kf10"}, Extended(0x44)},
    {"xterm-256color", "F11", Cap{"kf11"}, Extended(0x85)},
    {"xterm-256color", "Shift-F1", Cap{"kf13"}, Extended(0x54)},
    {"xterm-256color", "Shift-F10", Cap{"kf22"}, Extended(0x5D)},
    {"xterm-256color", "Ctrl-F1", Cap{"kf25"}, Extended(0x5E)},
    {"xterm-256color", "Ctrl-F10", Cap{"kf34"}, Extended(0x67)},
    {"xterm-256color", "Ctrl-Shift-F1 as Ctrl-F1", Cap{"kf37"}, Extended(0x5E)},
    {"xterm-256color", "Alt-F1", Cap{"kf49"}, Extended(0x68)},
    {"xterm-256color", "Alt-F10", Cap{"kf58"}, Extended(0x71)},
    // The entry's extended key names.
    {"xterm-256color", "Ctrl-Left", Cap{"kLFT5"}, Extended(0x73)},
    {"xterm-256color", "Ctrl-Right", Cap{"kRIT5"}, Extended(0x74)},
    {"xterm-256color", "Ctrl-End", Cap{"kEND5"}, Extended(0x75)},
    {"xterm-256color", "Ctrl-Home", Cap{"kHOM5"}, Extended(0x77)},
    {"xterm-256color", "Ctrl-PgDn", Cap{"kNXT5"}, Extended(0x76)},
    {"xterm-256color", "Ctrl-PgUp", Cap{"kPRV5"}, Extended(0x84)},
    {"xterm-256color", "Alt-Up", Cap{"kUP3"}, Extended(0x98)},
    {"xterm-256color", "Shift-Up", Cap{"kUP"}, Extended(0x48)},
    // Forms the entry leaves out, added by the host.
    {"xterm-256color", "Up in CSI", Bytes{"\x1b[A"}, Extended(0x48)},
    {"xterm-256color", "Home as tmux sends it", Bytes{"\x1b[1~"}, Extended(0x47)},
    {"xterm-256color", "End as rxvt sends it", Bytes{"\x1b[8~"}, Extended(0x4F)},
    {"xterm-256color", "F1 as a VT220 sends it", Bytes{"\x1b[11~"}, Extended(0x3B)},
    {"xterm-256color", "F1 on the Linux console", Bytes{"\x1b[[A"}, Extended(0x3B)},
    {"xterm-256color", "Ctrl-Left in rxvt", Bytes{"\x1bOd"}, Extended(0x73)},
    {"tmux-256color", "Ctrl-Left", Cap{"kLFT5"}, Extended(0x73)},
    {"tmux-256color", "Ctrl-Home", Cap{"kHOM5"}, Extended(0x77)},
    {"tmux-256color", "Home", Cap{"khome"}, Extended(0x47)},
    {"tmux-256color", "Up in SS3", Bytes{"\x1bOA"}, Extended(0x48)},
    {"tmux-256color", "Up in CSI", Bytes{"\x1b[A"}, Extended(0x48)},
    {"tmux-256color", "Home in CSI", Bytes{"\x1b[H"}, Extended(0x47)},
    {"tmux-256color", "End in SS3", Bytes{"\x1bOF"}, Extended(0x4F)},
    {"tmux-256color", "Shift-F1", Bytes{"\x1b[1;2P"}, Extended(0x54)},
    // The Linux console numbers Shift-F1..F10 as F11..F20 and has no Ctrl-arrow names.
    {"linux", "F1", Cap{"kf1"}, Extended(0x3B)},
    {"linux", "Shift-F1", Cap{"kf11"}, Extended(0x54)},
    {"linux", "Shift-F3", Cap{"kf13"}, Extended(0x56)},
    {"linux", "Shift-F10", Cap{"kf20"}, Extended(0x5D)},
    {"rxvt", "no F21 where F11-F20 are Shift-F1-F10", Cap{"kf21"}, std::nullopt},
    {"linux", "Shift-Tab", Cap{"kcbt"}, Extended(0x0F)},
    {"linux", "Ctrl-Left from an xterm", Bytes{"\x1b[1;5D"}, Extended(0x73)},
    {"linux", "Up in SS3", Bytes{"\x1bOA"}, Extended(0x48)},
    {"linux", "Home in SS3", Bytes{"\x1bOH"}, Extended(0x47)},
    {"linux", "Ctrl-Z, the entry's suspend key", Bytes{"\x1a"}, Char(0x1A)},
    {"linux", "Backspace, the entry's DEL", Cap{"kbs"}, Char(0x08)},
    {"screen", "Ctrl-Right without kRIT5", Bytes{"\x1b[1;5C"}, Extended(0x74)},
    {"screen", "Shift-F2 without kf14", Bytes{"\x1b[1;2Q"}, Extended(0x55)},
};

TEST(KeyMap, WhatTheTerminalSendsBecomesThePcKey) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const char* current = nullptr;
  std::optional<KeyTable> table;
  for (const Case& c : kCases) {
    if (current == nullptr || std::string(current) != c.term) {
      table = KeyTable::ForTerminalType(c.term);
      ASSERT_TRUE(table) << c.term;
      current = c.term;
    }
    std::string why;
    const std::optional<PcKey> got = Map(c.term, *table, c.reported, why);
    EXPECT_EQ(Show(got), Show(c.expected)) << c.term << ": " << c.name << (why.empty() ? "" : " (" + why + ")");
  }
}

TEST(KeyMap, AltWithLettersDigitsAndKeys) {
  EXPECT_EQ(pc::terminal::AltKey('x'), Extended(0x2D));
  EXPECT_EQ(pc::terminal::AltKey('X'), Extended(0x2D));
  EXPECT_EQ(pc::terminal::AltKey('q'), Extended(0x10));
  EXPECT_EQ(pc::terminal::AltKey('m'), Extended(0x32));
  EXPECT_EQ(pc::terminal::AltKey('1'), Extended(0x78));
  EXPECT_EQ(pc::terminal::AltKey('0'), Extended(0x81));
  EXPECT_EQ(pc::terminal::AltKey('['), std::nullopt);
  // Esc before a key's own sequence.
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x3B)), Extended(0x68));
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x44)), Extended(0x71));
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x86)), Extended(0x8C));
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x48)), Extended(0x98));
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x53)), Extended(0xA3));
  EXPECT_EQ(pc::terminal::AltOf(Extended(0x0F)), std::nullopt);
  EXPECT_EQ(pc::terminal::AltOf(Char('a')), std::nullopt);
}

TEST(KeyMap, FunctionKeyLayoutFromTheEntrysShiftF1) {
  using pc::terminal::FunctionKeyLayout;
  using pc::terminal::LayoutFromKf13;
  EXPECT_EQ(LayoutFromKf13("\x1b[1;2P"), FunctionKeyLayout::Xterm);
  EXPECT_EQ(LayoutFromKf13("\x1bO2P"), FunctionKeyLayout::Xterm);
  EXPECT_EQ(LayoutFromKf13("\x1b[25~"), FunctionKeyLayout::Vt220);
  EXPECT_EQ(LayoutFromKf13(nullptr), FunctionKeyLayout::Xterm);
}

// Inside a paste: printable characters are typed, controls and whole control sequences are
// dropped, and only the end mark ends it, however the characters are split between reads.
TEST(KeyMap, PasteTypesTextAndEndsAtItsMark) {
  using pc::terminal::PasteDecoder;
  struct PasteCase {
    std::u32string paste;
    std::u32string typed;
    std::size_t endsAt;  // index of the character that ends the paste; npos: still open
  };
  const std::size_t open = std::u32string::npos;
  const std::vector<PasteCase> cases = {
      {U"ab c\r\t\x7f\x03\x1b[201~z", U"ab c", 13},
      {U"\u00e9\u2591\x1b[B\x1bOPx", U"\u00e9\u2591x", open},
      {U"\x1b[2010~\x1b[20;1~\x1b[201$~y", U"y", open},  // near the end mark, not it
      {U"\x1bx\x1b\x1b[201~", U"x", 8},                 // a lone Esc drops only itself
      {U"\x1b[20\x1b[201~", U"", 9},                      // one cut short, then the end
      {U"\x1bO\x1b[201~", U"", 7},
      {U"\x1b[1\u00e9~", U"\u00e9~", open},                // not a sequence after all
  };
  for (const PasteCase& c : cases) {
    PasteDecoder decoder;
    std::u32string typed;
    std::size_t ended = open;
    for (std::size_t i = 0; i < c.paste.size() && ended == open; ++i) {
      switch (decoder.Feed(c.paste[i])) {
        case PasteDecoder::Step::Type: typed += c.paste[i]; break;
        case PasteDecoder::Step::End: ended = i; break;
        case PasteDecoder::Step::Drop: break;
      }
    }
    EXPECT_EQ(typed, c.typed) << "case " << &c - cases.data();
    EXPECT_EQ(ended, c.endsAt) << "case " << &c - cases.data();
  }
}

// A form added for a key must not shadow what the entry itself defines.
TEST(KeyMap, TerminalsOwnSequencesWin) {
  const std::optional<KeyTable> table = KeyTable::ForTerminalType("linux");
  ASSERT_TRUE(table);
  // On the Linux console ESC [ 23 ~ is Shift-F1 (kf11), not F11 as the added forms say.
  EXPECT_EQ(Decode(*table, "\x1b[23~"), Extended(0x54));
}

}  // namespace
