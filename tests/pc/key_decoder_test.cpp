// Every rule of reading the terminal's input, one row of bytes each: what the bytes give (PC
// keys, pasted characters, mouse reports) at each moment, and what is dropped and why. The
// rows run on real terminfo entries; times are milliseconds from the first byte.
#include "pc/terminal/key_decoder.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/terminal/options.h"

namespace {

using pc::terminal::Drop;
using pc::terminal::KeyDecoder;
using pc::terminal::KeyEvent;
using pc::terminal::KeyTable;
using pc::terminal::MouseReport;

// Bytes that arrive at a moment (none: only the time passes), and what the decoder has given
// by then that it had not before.
struct Step {
  // Counted from the start of the row, not from the step before. Two steps may share a moment:
  // where \xae follows an Esc, a "2" in a second read at 0 ms still gives Alt-2 (0:79), while one
  // that comes 1 ms after its Esc is a plain Esc and "2".
  int ms;
  // Empty makes the test call Expire instead of Feed. A NUL has to be built as std::string(1,
  // '\0'): a string made from a literal stops at the first NUL, which would turn the step into an
  // empty one.
  std::string bytes;
  // The events of this step alone, compared as a whole. Empty is a check too: it pins the moments
  // at which bytes are still held back.
  std::string gives;
};

struct Row {
  const char* rule;
  const char* term;
  // How long an Esc may wait for more bytes, for this row only. With 150, "[B" at 140 still joins
  // the Esc from 0 and gives Down; the next Esc, at 141, is due after 291, so Expire at 300 gives
  // it as 1B.
  int escDelayMs;
  // Must not be empty, since the test reads the time of the last step.
  std::vector<Step> steps;
  // Counts are bytes, not events, in the order of kNames. In the first paste row the opening mark
  // is PasteMark=6, and the closing mark counts as PasteControl: Enter and Tab 2, the two key
  // strings 3 each, DEL and Ctrl-C 2, the mark 6, together 16.
  std::string drops;  // once the input is over: "Sequence=5 CutShort=4"; empty: nothing dropped
};

// The rows lean on the value being 25: a lone Esc must still be held at 25 ms and be given at 26,
// so another value fails them.
constexpr int kLocal = pc::terminal::kLocalEscDelayMs;

// Turns an event into the short text the rows are written in. The longest form, a release, needs
// at most 7 + 11 + 1 + 11 + 1 + 11 characters and the terminator, 43 in all with 32-bit numbers,
// so it fits the buffer.
std::string Show(const KeyEvent& event) {
  char buffer[48];
  if (event.kind == KeyEvent::Kind::Mouse) {
    const MouseReport& m = event.mouse;
    switch (m.kind) {
      case MouseReport::Kind::Press: std::snprintf(buffer, sizeof buffer, "press%d@%d,%d", m.button, m.col, m.row); break;
      case MouseReport::Kind::Release:
        // The button can be -1: an X10 release does not name one and shows as "release-1@1,1".
        std::snprintf(buffer, sizeof buffer, "release%d@%d,%d", m.button, m.col, m.row);
        break;
      // %+d prints the sign for both directions, so SGR code 64 shows as "wheel-1" and 65 as
      // "wheel+1".
      case MouseReport::Kind::Wheel: std::snprintf(buffer, sizeof buffer, "wheel%+d@%d,%d", m.wheel, m.col, m.row); break;
      case MouseReport::Kind::Other: std::snprintf(buffer, sizeof buffer, "other@%d,%d", m.col, m.row); break;
    }
    return buffer;
  }
  const char* pasted = event.kind == KeyEvent::Kind::Pasted ? "p:" : "";
  // A character of 0 marks a key known only by its scan code, as on the PC: Up is "0:48", the
  // letter H just "48". Ctrl-@ falls here as well and shows as "0:03", not "00".
  if (event.key.ch == 0) {
    std::snprintf(buffer, sizeof buffer, "%s0:%02X", pasted, event.key.scan);
  } else {
    std::snprintf(buffer, sizeof buffer, "%s%02X", pasted, event.key.ch);
  }
  return buffer;
}

// Adds each event's input bytes to the caller's running total and does not reset it, so the total
// grows over the steps of a row. A cursor key sent as \x1bOA is one event that must account for 3
// bytes.
std::string Show(const std::vector<KeyEvent>& events, std::size_t& bytes) {
  std::string out;
  for (const KeyEvent& event : events) {
    out += (out.empty() ? "" : " ") + Show(event);
    bytes += event.bytes;
  }
  return out;
}

std::string ShowDrops(const KeyDecoder& decoder, std::size_t& bytes) {
  // Indexed by the numeric value of Drop, so the names must stay in the enum's order, and a new
  // reason needs its name at the same position.
  static const char* const kNames[] = {"BadByte",   "NoPcKey",      "Sequence",   "CutShort",
                                       "Mouse",     "PasteMark",    "PasteControl", "PastedMouse", "Answer"};
  std::string out;
  for (std::size_t i = 0; i < pc::terminal::kDropReasons; ++i) {
    const std::size_t n = decoder.dropped(static_cast<Drop>(i));
    // Reasons that never occurred are left out, so a row that loses nothing compares with an empty
    // string.
    if (n == 0) continue;
    out += (out.empty() ? "" : " ") + std::string(kNames[i]) + "=" + std::to_string(n);
    bytes += n;
  }
  return out;
}

// Some literals are split, as in "\xff" "a\xc3" "b", because a hex escape takes in every hex digit
// that follows: unsplit, the a would become part of the number. The table is built on the first
// call and then kept.
const std::vector<Row>& Rows() {
  // X10 reports carry button, column and row as one byte each with 32 added: in "\x1b[M #!" the
  // space is 0, '#' (35) is column 3 and '!' (33) is row 1, hence "press0@3,1". SGR reports write
  // plain decimal numbers. Their codes are not the button numbers shown: code 2, the right button,
  // is press1, and code 1, the middle one, is press2.
  static const std::vector<Row> rows = {
      // Characters, as the PC keyboard gives them.
      {"a letter", "xterm-256color", kLocal, {{0, "a", "61"}}, ""},
      {"Enter is 0x0D, Ctrl-J 0x0A", "xterm-256color", kLocal, {{0, "\r\n", "0D 0A"}}, ""},
      {"Tab and the Ctrl letters", "xterm-256color", kLocal, {{0, "\t\x01\x1a\x03", "09 01 1A 03"}}, ""},
      {"Ctrl-@ is the PC's Ctrl-2", "xterm-256color", kLocal, {{0, std::string(1, '\0'), "0:03"}}, ""},
      {"Backspace as DEL or BS is 0x08", "xterm-256color", kLocal, {{0, "\x7f\x08", "08 08"}}, ""},
      {"Backspace where the entry sends BS", "vt100", kLocal, {{0, "\x08\x7f", "08 08"}}, ""},
      {"a key the entry sends as one control character is that character", "linux", kLocal,
       {{0, "\x1a", "1A"}}, ""},

      // UTF-8 to the code page.
      {"accented letters", "xterm-256color", kLocal, {{0, "\xc3\xa9\xc3\xbc\xc2\xa3", "82 81 9C"}}, ""},
      {"box and shade characters", "xterm-256color", kLocal, {{0, "\xe2\x96\x91\xe2\x94\x80", "B0 C4"}}, ""},
      {"no-break space", "xterm-256color", kLocal, {{0, "\xc2\xa0", "FF"}}, ""},
      {"a letter the code page lacks", "xterm-256color", kLocal, {{0, "\xe4\xb8\x80z", "7A"}}, "NoPcKey=3"},
      {"a C1 control", "xterm-256color", kLocal, {{0, "\xc2\x85z", "7A"}}, "NoPcKey=2"},
      {"a byte that starts no character goes alone", "xterm-256color", kLocal, {{0, "\xff" "a\xc3" "b", "61 62"}},
       "BadByte=2"},
      {"a character's rest within the wait", "xterm-256color", kLocal, {{0, "\xc3", ""}, {20, "\xa9", "82"}}, ""},
      {"a character whose rest never comes", "xterm-256color", kLocal, {{0, "\xc3", ""}, {25, "", ""}, {26, "", ""}},
       "BadByte=1"},
      {"a character cut short by a key", "xterm-256color", kLocal, {{0, "\xc3\x1b[A", "0:48"}}, "BadByte=1"},

      // The entry's key strings, and the forms other terminals send.
      {"the entry's cursor key", "xterm-256color", kLocal, {{0, "\x1bOA", "0:48"}}, ""},
      {"the entry's extended names: Ctrl-Left (kLFT5), Alt-Up (kUP3)", "xterm-256color", kLocal,
       {{0, "\x1b[1;5D\x1b[1;3A", "0:73 0:98"}}, ""},
      {"a form the entry leaves out", "xterm-256color", kLocal, {{0, "\x1b[A\x1b[H", "0:48 0:47"}}, ""},
      {"the entry wins over a form: F11's form is the console's Shift-F1", "linux", kLocal,
       {{0, "\x1b[23~", "0:54"}}, ""},
      {"a key of the entry's that the PC has not (keypad + as kpADD)", "xterm-256color", kLocal,
       {{0, "\x1bOkz", "7A"}}, "NoPcKey=3"},
      {"the keypad in application mode gives its characters", "tmux-256color", kLocal,
       {{0, "\x1bOp\x1bOy\x1bOk\x1bOm\x1bOn", "30 39 2B 2D 2E"}}, ""},
      {"keypad Enter", "xterm-256color", kLocal, {{0, "\x1bOM", "0D"}}, ""},
      {"tmux's Home and End", "tmux-256color", kLocal, {{0, "\x1b[1~\x1b[4~", "0:47 0:4F"}}, ""},
      {"rxvt's Home and End", "xterm-256color", kLocal, {{0, "\x1b[7~\x1b[8~", "0:47 0:4F"}}, ""},
      {"rxvt's Shift forms end in $: Shift-Ins, then a key of its own", "rxvt-unicode", kLocal,
       {{0, "\x1b[2$~", "0:52 7E"}}, ""},
      {"rxvt's Ctrl forms: Ctrl-Home, Ctrl-Left; Shift-Up", "xterm-256color", kLocal,
       {{0, "\x1b[7^\x1bOd\x1b[a", "0:77 0:73 0:48"}}, ""},
      {"Linux console F1-F5", "xterm-256color", kLocal, {{0, "\x1b[[A\x1b[[E", "0:3B 0:3F"}}, ""},
      {"Ctrl, Shift and Alt function keys", "xterm-256color", kLocal,
       {{0, "\x1b[1;5P\x1b[15;2~\x1b[1;3P\x1b[24;5~", "0:5E 0:58 0:68 0:8A"}}, ""},
      {"Ctrl-Shift-F1 is Ctrl-F1", "xterm-256color", kLocal, {{0, "\x1b[1;6P", "0:5E"}}, ""},
      {"F11-F20 as Shift-F1-F10 on the console", "linux", kLocal, {{0, "\x1b[25~\x1b[34~", "0:56 0:5D"}}, ""},
      {"Shift-Tab", "xterm-256color", kLocal, {{0, "\x1b[Z", "0:0F"}}, ""},
      {"the console's Shift-Tab is Esc Tab", "linux", kLocal, {{0, "\x1b\t", "0:0F"}}, ""},

      // Esc and the Esc delay.
      {"a lone Esc, once the delay has passed", "xterm-256color", kLocal,
       {{0, "\x1b", ""}, {25, "", ""}, {26, "", "1B"}}, ""},
      {"a key's rest within the delay", "xterm-256color", kLocal, {{0, "\x1b", ""}, {25, "OB", "0:50"}}, ""},
      {"a key's rest after the delay is typed", "xterm-256color", kLocal,
       {{0, "\x1b", ""}, {30, "OB", "1B 4F 42"}}, ""},
      {"ESCDELAY", "xterm-256color", pc::terminal::EscDelayMs("150", false),
       {{0, "\x1b", ""}, {140, "[B", "0:50"}, {141, "\x1b", ""}, {300, "", "1B"}}, ""},
      {"the longer default over ssh", "xterm-256color", pc::terminal::EscDelayMs(nullptr, true),
       {{0, "\x1b", ""}, {90, "OB", "0:50"}}, ""},
      {"ESCDELAY that is no number over ssh", "xterm-256color", pc::terminal::EscDelayMs("soon", true),
       {{0, "\x1b", ""}, {90, "OB", "0:50"}}, ""},
      {"ESCDELAY=0", "xterm-256color", pc::terminal::EscDelayMs("0", false), {{0, "\x1b", ""}, {1, "", "1B"}}, ""},
      {"apart after the bracket", "xterm-256color", kLocal, {{0, "\x1b[", ""}, {20, "B", "0:50"}}, ""},
      {"Esc Esc", "xterm-256color", kLocal, {{0, "\x1b\x1b", ""}, {60, "", "1B 1B"}}, ""},

      // Alt.
      {"Alt-letter is Esc and the letter", "xterm-256color", kLocal, {{0, "\x1bx\x1bX\x1bq", "0:2D 0:2D 0:10"}}, ""},
      {"Alt-digits, - and =", "xterm-256color", kLocal, {{0, "\x1b" "1\x1b" "0\x1b-\x1b=", "0:78 0:81 0:82 0:83"}}, ""},
      {"Alt-O waits for what an SS3 would bring", "xterm-256color", kLocal,
       {{0, "\x1bO", ""}, {50, "", ""}, {51, "", "0:18"}}, ""},
      {"Esc before a key's string is Alt with the key", "xterm-256color", kLocal,
       {{0, "\x1b\x1bOP\x1b\x1b[A\x1b\x1b[3~", "0:68 0:98 0:A3"}}, ""},
      {"Esc before a key with no Alt form", "xterm-256color", kLocal, {{0, "\x1b\x1b[Z", "1B 0:0F"}}, ""},
      {"Esc before a character with no Alt form", "xterm-256color", kLocal,
       {{0, "\x1b\r\x1b\xc3\xa9", "1B 0D 1B 82"}}, ""},
      {"Esc [ alone", "xterm-256color", kLocal, {{0, "\x1b[", ""}, {60, "", "1B 5B"}}, ""},
      {"after an Esc only what came with it counts", "xterm-256color", kLocal,
       {{0, "\x1b\xae", ""}, {0, "2", "0:79"}, {5, "\x1b\xae", ""}, {6, "2", "1B 32"}}, "BadByte=2"},

      // Control sequences no table knows are dropped whole, to their final byte.
      {"a CSI", "xterm-256color", kLocal, {{0, "\x1b[99~z", "7A"}}, "Sequence=5"},
      {"an SS3", "xterm-256color", kLocal, {{0, "\x1bOzz", "7A"}}, "Sequence=3"},
      {"a long CSI", "xterm-256color", kLocal, {{0, "\x1b[1;2;3;4;5;6;7;8;9Xq", "71"}}, "Sequence=20"},
      // The answer to the host's question for synchronized output is no key, whole or in parts.
      {"a mode's answer", "xterm-256color", kLocal, {{0, "a\x1b[?2026;2$yb", "61 62"}}, "Answer=11"},
      {"a mode's answer in parts", "xterm-256color", kLocal, {{0, "\x1b[?20", ""}, {5, "26;0$", ""}, {9, "y", ""}},
       "Answer=11"},
      {"another mode's answer", "xterm-256color", kLocal, {{0, "\x1b[?1049;1$y", ""}}, "Sequence=11"},
      {"a control as the final byte", "xterm-256color", kLocal, {{0, "\x1b[1\rz", "7A"}}, "Sequence=4"},
      {"one whose rest never comes", "xterm-256color", kLocal, {{0, "\x1b[2", ""}, {100, "", ""}}, "Sequence=3"},

      // Cut short by an Esc or a whole key: that one is read as itself.
      {"a CSI cut by a key", "xterm-256color", kLocal, {{0, "\x1b[2;\x1b[B", "0:50"}}, "CutShort=4"},
      {"an SS3 cut by a key", "xterm-256color", kLocal, {{0, "\x1bO\x1b[B", "0:50"}}, "CutShort=2"},
      {"a CSI cut by a lone Esc", "xterm-256color", kLocal, {{0, "\x1b[2\x1b", ""}, {100, "", "1B"}}, "CutShort=3"},
      {"a CSI cut by a one-byte key of the entry's (Backspace)", "xterm-256color", kLocal,
       {{0, "\x1b[2;\x7f", "08"}}, "CutShort=4"},
      {"a control that is no key string is a final byte", "xterm-256color", kLocal, {{0, "\x1b[2;\x08", ""}},
       "Sequence=5"},

      // Bracketed paste.
      {"a paste types its printable characters and drops its controls and sequences", "xterm-256color", kLocal,
       {{0, "\x1b[200~ab\r\t\x1b[B\x1bOPc\x7f\x03\x1b[201~d", "p:61 p:62 p:63 64"}},
       "PasteMark=6 PasteControl=16"},
      {"a paste in pieces is one paste", "xterm-256color", kLocal,
       {{0, "\x1b[200~a", "p:61"}, {10, "\x1b[20", ""}, {20, "1~z", "7A"}}, "PasteMark=6 PasteControl=6"},
      {"a paste without its end is over a second after its last byte", "xterm-256color", kLocal,
       {{0, "\x1b[200~a", "p:61"}, {1000, "\r", ""}, {2001, "\r", "0D"}}, "PasteMark=6 PasteControl=1"},
      {"a mouse report inside a paste is read, not acted on", "xterm-256color", kLocal,
       {{0, "\x1b[200~\x1b[<0;5;5Mx\x1b[201~", "p:78"}}, "PasteMark=6 PasteControl=6 PastedMouse=9"},
      {"what is near the end mark is not it", "xterm-256color", kLocal,
       {{0, "\x1b[200~\x1b[2010~\x1b[201$~y", "p:79"}}, "PasteMark=6 PasteControl=14"},
      {"pasted letters the code page lacks", "xterm-256color", kLocal,
       {{0, "\x1b[200~\xc3\xa9\xe4\xb8\x80\x1b[201~", "p:82"}}, "PasteMark=6 PasteControl=9"},

      // The mouse: SGR and X10 reports, in whichever form the entry names.
      {"SGR press and release", "xterm-256color", kLocal,
       {{0, "\x1b[<0;10;5M\x1b[<0;10;5m", "press0@10,5 release0@10,5"}}, ""},
      {"SGR right and middle buttons", "xterm-256color", kLocal,
       {{0, "\x1b[<2;1;1M\x1b[<1;1;1M", "press1@1,1 press2@1,1"}}, ""},
      {"SGR wheel", "xterm-256color", kLocal, {{0, "\x1b[<64;3;3M\x1b[<65;3;3M", "wheel-1@3,3 wheel+1@3,3"}}, ""},
      {"SGR where the entry names the X10 form", "xterm", kLocal, {{0, "\x1b[<0;10;5M", "press0@10,5"}}, ""},
      {"an SGR report with a byte no report has ends at it", "xterm-256color", kLocal,
       {{0, "\x1b[<0;1x;5M", "3B 35 4D"}}, "Mouse=7"},
      {"an SGR report too long for one", "xterm-256color", kLocal,
       {{0, "\x1b[<" + std::string(40, '1') + ";1;1Mz", "7A"}}, "Mouse=48"},
      {"an SGR report cut short", "xterm-256color", kLocal, {{0, "\x1b[<0?\x1b[B", "0:50"}}, "Mouse=5"},
      {"an SGR report whose rest never comes", "xterm-256color", kLocal, {{0, "\x1b[<0;1", ""}, {100, "", ""}},
       "Mouse=6"},
      {"X10 press, where the entry names it", "xterm", kLocal, {{0, "\x1b[M #!", "press0@3,1"}}, ""},
      {"X10 press where the entry names SGR", "xterm-256color", kLocal, {{0, "\x1b[M !!", "press0@1,1"}}, ""},
      {"an X10 release does not say which button", "xterm", kLocal, {{0, "\x1b[M#!!", "release-1@1,1"}}, ""},
      {"an X10 report with a byte no report has", "xterm", kLocal, {{0, "\x1b[M  !z", "7A"}}, "Mouse=6"},
      {"an X10 report cut by a key", "xterm", kLocal, {{0, "\x1b[M!\x1b[Bz", "7A"}}, "Mouse=7"},
      {"an X10 report cut short by the start of another", "tmux-256color", kLocal,
       {{0, "\x1b[M!\x1b[M !!a", "press0@1,1 61"}}, "Mouse=4"},
      {"Esc before a mouse report", "xterm-256color", kLocal, {{0, "\x1b\x1b[<0;1;1M", "1B press0@1,1"}}, ""},
  };
  return rows;
}

// Plays each row into a decoder of its own, step by step, then lets a minute pass and checks that
// nothing is left. Besides the expected text it keeps a balance: each byte fed must turn up
// exactly once, in an event or in a drop count.
TEST(KeyDecoder, EveryRuleOfReadingTheTerminal) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // Tables are loaded once for each terminal type and shared by its rows. A std::map leaves its
  // elements in place when others are added, so references to earlier tables stay valid.
  std::map<std::string, KeyTable> tables;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.term) + ": " + row.rule);
    auto table = tables.find(row.term);
    if (table == tables.end()) {
      std::optional<KeyTable> loaded = KeyTable::ForTerminalType(row.term);
      // A missing terminfo entry ends the whole test here, before the empty optional is
      // dereferenced below; the rows after it do not run.
      ASSERT_TRUE(loaded);
      table = tables.emplace(row.term, *loaded).first;
    }
    // Drop counts and held bytes build up inside a decoder, so sharing one between rows would
    // carry them into the next row's checks.
    KeyDecoder decoder(table->second, row.escDelayMs);
    const KeyDecoder::Time start{};
    // For "\x1b[99~z" fed reaches 6, and accounted gets 1 from the z and 5 from the dropped
    // sequence. Held bytes are in fed only, so the two may differ between steps.
    std::size_t fed = 0, accounted = 0;
    for (const Step& step : row.steps) {
      SCOPED_TRACE("at " + std::to_string(step.ms) + " ms");
      const KeyDecoder::Time now = start + std::chrono::milliseconds(step.ms);
      // Feed has to notice by itself that a wait is over: with an Esc at 0 and "OB" at 30, no
      // Expire comes between them, yet the row wants three typed characters and not Down.
      const std::vector<KeyEvent> events = step.bytes.empty() ? decoder.Expire(now) : decoder.Feed(step.bytes, now);
      EXPECT_EQ(Show(events, accounted), step.gives);
      fed += step.bytes.size();
    }
    // Nothing more comes: whatever waited is over, and every byte is accounted for.
    const int last = row.steps.back().ms;
    // No event may come out this late. A row that ends with an Esc still waiting fails here, so it
    // needs a further step in which the Esc is given.
    EXPECT_EQ(Show(decoder.Expire(start + std::chrono::milliseconds(last + 60'000)), accounted), "");
    // Has to follow the last Expire, which can still drop bytes, and precede the comparison of
    // accounted with fed, to which it adds the dropped ones.
    EXPECT_EQ(ShowDrops(decoder, accounted), row.drops);
    EXPECT_FALSE(decoder.Deadline());
    EXPECT_EQ(decoder.held(), 0u);
    EXPECT_EQ(accounted, fed);
  }
}

// The answer to the question for mode 2026 says whether the terminal knows the mode.
TEST(KeyDecoder, SynchronizedOutputAnswerIsReadAmongTheKeys) {
  using pc::terminal::SyncAnswer;
  const std::optional<KeyTable> table = KeyTable::ForTerminalType("xterm-256color");
  ASSERT_TRUE(table);
  const struct {
    const char* bytes;
    // The digit before the $ decides: 1, 2 and 3 mean the mode is set, reset or permanently set,
    // while 0 is an unknown mode and 4 one that is permanently off, of no use to the host. The
    // last three inputs name another mode, lack the ? or have a digit after the $, so they are no
    // answer.
    SyncAnswer answer;
  } cases[] = {{"", SyncAnswer::None},
               {"\x1b[?2026;1$y", SyncAnswer::Supported},
               {"\x1b[?2026;2$y", SyncAnswer::Supported},
               {"\x1b[?2026;3$y", SyncAnswer::Supported},
               {"\x1b[?2026;0$y", SyncAnswer::Unsupported},
               {"\x1b[?2026;4$y", SyncAnswer::Unsupported},
               {"\x1b[?2025;2$y", SyncAnswer::None},
               {"\x1b[2026;2$y", SyncAnswer::None},
               {"\x1b[?2026;2$1y", SyncAnswer::None}};
  for (const auto& c : cases) {
    // A new decoder for each case, so that an answer read earlier cannot stand in for one that was
    // not recognized.
    KeyDecoder decoder(*table, kLocal);
    EXPECT_TRUE(decoder.Feed(c.bytes, KeyDecoder::Time{}).empty()) << c.bytes;
    EXPECT_EQ(decoder.syncAnswer(), c.answer) << testing::PrintToString(std::string(c.bytes));
  }
}

// The wait for a key's rest is the deadline the host sleeps to: it moves with each byte.
TEST(KeyDecoder, DeadlineIsTheEndOfTheWait) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::optional<KeyTable> table = KeyTable::ForTerminalType("xterm-256color");
  ASSERT_TRUE(table);
  KeyDecoder decoder(*table, 100);
  const KeyDecoder::Time start{};
  using std::chrono::milliseconds;
  EXPECT_TRUE(decoder.Feed("a", start).size() == 1 && !decoder.Deadline());
  decoder.Feed("\x1b", start + milliseconds(10));
  EXPECT_EQ(decoder.Deadline(), start + milliseconds(110));
  decoder.Feed("[", start + milliseconds(50));
  // Counted anew from the "[" at 50, not from the Esc at 10, which would have left it at 110.
  EXPECT_EQ(decoder.Deadline(), start + milliseconds(150));
  // The deadline itself still belongs to the wait; only a later moment, 151 here, is past it.
  EXPECT_TRUE(decoder.Expire(start + milliseconds(150)).empty());
  // The Esc delay over, the sequence waits its own time from there.
  EXPECT_TRUE(decoder.Expire(start + milliseconds(151)).empty());
  // The second wait starts at the old deadline, 150 + 100, and not at the call at 151, so a host
  // that wakes late does not stretch it.
  EXPECT_EQ(decoder.Deadline(), start + milliseconds(250));
  const std::vector<KeyEvent> events = decoder.Expire(start + milliseconds(251));
  // An Esc and "[" with nothing after them are given as two typed characters. With one more byte,
  // as in "\x1b[2", the row above wants the whole sequence dropped instead. The check is an ASSERT
  // because the lines below index the events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, pc::terminal::Char(0x1B));
  EXPECT_EQ(events[1].key, pc::terminal::Char('['));
  EXPECT_FALSE(decoder.Deadline());
  // A paste open needs no wait.
  decoder.Feed("\x1b[200~x", start + milliseconds(300));
  EXPECT_TRUE(decoder.pasting());
  // The one second after which an unclosed paste is over sets no deadline either. It shows when
  // the next byte arrives: in the row above, the Enter at 2001, 1001 ms after the last byte, is
  // read as typed.
  EXPECT_FALSE(decoder.Deadline());
}

}  // namespace
