// The terminal's input as a PC keyboard and mouse give it: bytes in, keys, pasted characters
// and mouse reports out. No input or output of its own: the host reads the terminal and feeds
// the bytes in with the time they came, and asks again when a wait for the rest of a key runs
// out. Every byte fed ends in an event or in one of the counted drops.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/terminal/key_map.h"
#include "pc/terminal/mouse_report.h"

namespace pc::terminal {

struct KeyEvent {
  enum class Kind : uint8_t {
    Key,     // a key typed
    Pasted,  // a character of a paste, typed as its key
    Mouse,   // a mouse report
  };
  Kind kind = Kind::Key;
  PcKey key;          // Key, Pasted
  MouseReport mouse;  // Mouse
  std::size_t bytes = 0;  // the input it was read from
};

// What is read and dropped, and why.
enum class Drop : uint8_t {
  BadByte,       // a byte that starts no character of the locale (alone: what follows is read again)
  NoPcKey,       // a character or a key of the terminal's that the PC keyboard has not
  Sequence,      // a control sequence the table does not know, to its final byte
  CutShort,      // the start of a sequence that an Esc or a whole key cut short
  Mouse,         // a mouse report with bytes no report has, or cut short
  PasteMark,     // the mark that starts a paste
  PasteControl,  // a paste's controls and control sequences, its end mark among them
  PastedMouse,   // a mouse report inside a paste
  Answer,        // the terminal's answer to a question the host asked it (a mode's state)
};
inline constexpr std::size_t kDropReasons = 9;

// What the terminal answered when asked whether it has synchronized output (DEC mode 2026).
enum class SyncAnswer : uint8_t {
  None,         // no answer (yet)
  Supported,    // the mode is set or reset: the terminal knows it
  Unsupported,  // not recognised, or permanently off
};

class KeyDecoder {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // escDelayMs: how long an Esc, or a key string begun, waits for its next byte; the rest of a
  // control sequence, a mouse report or a character waits as long, and no less than 25 ms.
  KeyDecoder(KeyTable table, int escDelayMs);

  // Bytes the terminal sent, read at `now`; a wait that ran out before them is over first.
  std::vector<KeyEvent> Feed(std::string_view bytes, Time now);
  // What the waits that have run out by `now` give.
  std::vector<KeyEvent> Expire(Time now);
  // When the wait for the rest of a key runs out: Expire is due after it. Nothing when no key
  // is in progress (a paste may be: its end needs no wait).
  std::optional<Time> Deadline() const { return deadline_; }

  // Bytes fed that are neither an event nor a drop yet.
  std::size_t held() const { return input_.size() - head_ + (stage_ == Stage::Text ? 0 : held_); }
  std::size_t dropped(Drop why) const { return dropped_[static_cast<std::size_t>(why)]; }
  bool pasting() const { return pasting_; }
  // The last answer to the question for mode 2026 (CSI ? 2026 $ p) read among the keys.
  SyncAnswer syncAnswer() const { return syncAnswer_; }

 private:
  // What the input starts with: a whole key string, a character, or nothing yet.
  struct Unit {
    enum class Kind : uint8_t {
      None,  // waiting for more input (or for none: there is nothing in progress)
      End,   // nothing came in time
      Key,
      Char,
    };
    Kind kind = Kind::None;
    const KeyValue* key = nullptr;
    char32_t wc = 0;
    std::size_t length = 0;
  };
  // How long the reader of the next unit waits for its first byte.
  enum class Wait : uint8_t {
    Idle,      // not at all, and nothing is in progress
    NoDelay,   // no longer than it takes: only what came with the Esc counts
    Sequence,  // the sequence wait
  };
  enum class Stage : uint8_t { Text, Esc, SequenceStart, Parameters, Mouse };

  void Run();
  bool Step();
  bool StepText();
  bool StepEsc();
  bool StepSequence();
  bool StepMouse();
  void Final(const Unit& unit);
  void Pasted(const Unit& unit);
  void StartMouse(bool sgr, bool apply, std::size_t held);
  void EndMouse(const std::optional<MouseReport>& report);

  Unit Peek(Wait wait);
  void Consume(const Unit& unit);
  // True when the wait of `ms` since the last byte (or the last wait that ran out) is over;
  // otherwise the deadline is noted and the step waits.
  bool Waited(int ms);
  void DropLead();

  void Emit(const std::optional<PcKey>& key, std::size_t bytes, KeyEvent::Kind kind = KeyEvent::Kind::Key);
  void Dropped(Drop why, std::size_t bytes) { dropped_[static_cast<std::size_t>(why)] += bytes; }

  KeyTable table_;
  int escDelay_;
  int sequenceWait_;

  std::string input_;     // bytes not yet taken, from head_
  std::size_t head_ = 0;
  std::size_t charLength_ = 0;  // bytes of a character begun at the head
  Time now_{};
  Time mark_{};  // the last byte's time, or the end of the last wait that ran out
  std::optional<Time> deadline_;
  std::vector<KeyEvent> out_;
  std::array<std::size_t, kDropReasons> dropped_{};
  SyncAnswer syncAnswer_ = SyncAnswer::None;

  // The sequence in progress after an Esc.
  Stage stage_ = Stage::Text;
  char32_t introducer_ = 0;  // '[' or 'O'
  std::string params_;
  std::size_t held_ = 0;     // its bytes taken so far
  // A mouse report in progress.
  bool sgr_ = false;
  bool apply_ = true;        // false inside a paste: read, not acted on
  bool wellFormed_ = true;
  std::array<char32_t, 3> x10_{};
  int x10Count_ = 0;

  // A paste open (its start mark read, its end not yet), and when it last gave a byte.
  bool pasting_ = false;
  PasteDecoder paste_;
  Time pasteSeen_{};
};

}  // namespace pc::terminal
