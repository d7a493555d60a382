#include "pc/terminal/key_decoder.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <utility>

namespace pc::terminal {
namespace {

constexpr char32_t kEscape = 0x1B;

// A paste whose end mark never comes (lost, or cut off) is over once the terminal has sent
// none of it for this long: the keys after it are keys again.
constexpr auto kPasteGap = std::chrono::seconds(1);

// The rest of a sequence or character waits no less than a local terminal needs.
constexpr int kLeastSequenceWaitMs = 25;

bool ParameterByte(char32_t wc) { return wc >= 0x20 && wc < 0x40; }

}  // namespace

KeyDecoder::KeyDecoder(KeyTable table, int escDelayMs)
    : table_(std::move(table)),
      escDelay_(std::max(escDelayMs, 0)),
      sequenceWait_(std::max(escDelay_, kLeastSequenceWaitMs)) {}

std::vector<KeyEvent> KeyDecoder::Feed(std::string_view bytes, Time now) {
  out_.clear();
  now_ = now;
  Run();
  if (pasting_ && now - pasteSeen_ > kPasteGap) pasting_ = false;
  if (!bytes.empty()) {
    // Taken bytes go when all are taken, or once they are many: a paste may be long.
    if (head_ == input_.size() || (head_ > 4096 && head_ * 2 > input_.size())) {
      input_.erase(0, head_);
      head_ = 0;
    }
    input_.append(bytes);
    mark_ = now;
    Run();
  }
  return std::move(out_);
}

std::vector<KeyEvent> KeyDecoder::Expire(Time now) {
  out_.clear();
  now_ = now;
  Run();
  return std::move(out_);
}

void KeyDecoder::Run() {
  for (;;) {
    deadline_.reset();
    if (!Step()) return;
  }
}

bool KeyDecoder::Waited(int ms) {
  const Time deadline = mark_ + std::chrono::milliseconds(ms);
  if (now_ > deadline) {
    mark_ = deadline;
    return true;
  }
  deadline_ = deadline;
  return false;
}

void KeyDecoder::DropLead() {
  Dropped(Drop::BadByte, 1);
  ++head_;
  charLength_ = 0;
}

// One character as the locale decodes it, or one of the table's key strings. A byte that starts
// no character is dropped alone and what followed it is read again; so is the start of one
// that a key string cuts short, or whose rest does not come in time.
KeyDecoder::Unit KeyDecoder::Peek(Wait wait) {
  for (;;) {
    const std::string_view input = std::string_view(input_).substr(head_);
    if (input.empty()) {
      if (wait == Wait::Idle) return Unit{};
      if (Waited(wait == Wait::NoDelay ? 0 : sequenceWait_)) return Unit{Unit::Kind::End};
      return Unit{};
    }
    const std::size_t at = charLength_;
    if (at == input.size()) {
      if (!Waited(sequenceWait_)) return Unit{};
      DropLead();
      continue;
    }
    const KeyTable::Match match = table_.Find(input.substr(at));
    if (match.kind == KeyTable::Match::Kind::Partial && !Waited(escDelay_)) return Unit{};
    if (match.kind == KeyTable::Match::Kind::Whole) {
      if (at == 0) return Unit{Unit::Kind::Key, match.value, 0, match.length};
      DropLead();
      continue;
    }
    // A byte of a character: the next one a key string did not claim, or whose key string did
    // not come whole in time.
    charLength_ = at + 1;
    std::mbstate_t state{};
    wchar_t decoded = 0;
    const std::size_t used = std::mbrtowc(&decoded, input.data(), charLength_, &state);
    if (used == static_cast<std::size_t>(-2) && charLength_ < MB_LEN_MAX) continue;
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      DropLead();
      continue;
    }
    const std::size_t length = charLength_;
    charLength_ = 0;  // a character left unread is read again whole
    return Unit{Unit::Kind::Char, nullptr, static_cast<char32_t>(decoded), length};
  }
}

void KeyDecoder::Consume(const Unit& unit) {
  head_ += unit.length;
  charLength_ = 0;
  if (pasting_) pasteSeen_ = mark_;  // a byte of the paste (a mouse report in it too)
}

void KeyDecoder::Emit(const std::optional<PcKey>& key, std::size_t bytes, KeyEvent::Kind kind) {
  if (!key) {
    Dropped(Drop::NoPcKey, bytes);
    return;
  }
  KeyEvent event;
  event.kind = kind;
  event.key = *key;
  event.bytes = bytes;
  out_.push_back(event);
}

bool KeyDecoder::Step() {
  switch (stage_) {
    case Stage::Text: return StepText();
    case Stage::Esc: return StepEsc();
    case Stage::SequenceStart:
    case Stage::Parameters: return StepSequence();
    case Stage::Mouse: return StepMouse();
  }
  return false;
}

bool KeyDecoder::StepText() {
  const Unit unit = Peek(Wait::Idle);
  if (unit.kind == Unit::Kind::None) return false;
  if (pasting_) {
    Pasted(unit);
    return true;
  }
  Consume(unit);
  if (unit.kind == Unit::Kind::Key) {
    if (unit.key->mouse != KeyValue::Mouse::None) {
      StartMouse(unit.key->mouse == KeyValue::Mouse::Sgr, true, unit.length);
    } else {
      Emit(unit.key->key, unit.length);
    }
  } else if (unit.wc == kEscape) {
    stage_ = Stage::Esc;
    held_ = unit.length;
  } else {
    Emit(MapChar(unit.wc), unit.length);
  }
  return true;
}

// After an Esc that no key string took: only what came with it counts.
bool KeyDecoder::StepEsc() {
  const Unit unit = Peek(Wait::NoDelay);
  if (unit.kind == Unit::Kind::None) return false;
  stage_ = Stage::Text;
  if (unit.kind == Unit::Kind::End) {
    Emit(Char(keys::kEsc), held_);
    return true;
  }
  if (unit.kind == Unit::Kind::Key) {
    Consume(unit);
    if (unit.key->mouse != KeyValue::Mouse::None) {
      Emit(Char(keys::kEsc), held_);
      StartMouse(unit.key->mouse == KeyValue::Mouse::Sgr, true, unit.length);
      return true;
    }
    // Terminals send Alt with a key as Esc and the key's own string.
    if (const std::optional<PcKey> alt = unit.key->key ? AltOf(*unit.key->key) : std::nullopt) {
      Emit(alt, held_ + unit.length);
    } else {
      Emit(Char(keys::kEsc), held_);
      Emit(unit.key->key, unit.length);
    }
    return true;
  }
  if (unit.wc == '[' || unit.wc == 'O') {
    Consume(unit);
    introducer_ = unit.wc;
    params_.clear();
    held_ += unit.length;
    stage_ = Stage::SequenceStart;
    return true;
  }
  if (unit.wc == kEscape) {
    // Esc Esc: the first is Esc; the second starts again, whatever follows it.
    Emit(Char(keys::kEsc), held_);
    return true;
  }
  Consume(unit);
  if (const std::optional<PcKey> alt = AltKey(unit.wc)) {
    Emit(alt, held_ + unit.length);
  } else {
    Emit(Char(keys::kEsc), held_);
    Emit(MapChar(unit.wc), unit.length);
  }
  return true;
}

// A CSI (its parameter and intermediate bytes up to its final byte) or an SS3 (its final
// alone) that no key string took: dropped whole, rather than handing the program an Esc
// (which cancels menus) and the sequence's tail as typed keys.
bool KeyDecoder::StepSequence() {
  const Unit unit = Peek(Wait::Sequence);
  if (unit.kind == Unit::Kind::None) return false;
  if (stage_ == Stage::SequenceStart) {
    stage_ = Stage::Parameters;
    if (unit.kind == Unit::Kind::End) {
      // Esc [ or Esc O alone.
      stage_ = Stage::Text;
      if (const std::optional<PcKey> alt = AltKey(introducer_)) {
        Emit(alt, held_);
      } else {
        Emit(Char(keys::kEsc), 1);
        Emit(MapChar(introducer_), held_ - 1);
      }
      return true;
    }
    if (introducer_ == '[' && unit.kind == Unit::Kind::Char && (unit.wc == '<' || unit.wc == 'M')) {
      // A mouse report whose form the terminal's entry does not name (or names the other one).
      Consume(unit);
      StartMouse(unit.wc == '<', true, held_ + unit.length);
      return true;
    }
  }
  if (unit.kind == Unit::Kind::End) {
    stage_ = Stage::Text;
    Dropped(Drop::Sequence, held_);
    return true;
  }
  if (introducer_ == '[' && unit.kind == Unit::Kind::Char && ParameterByte(unit.wc)) {
    Consume(unit);
    held_ += unit.length;
    if (params_.size() < 8) params_ += static_cast<char>(unit.wc);
    return true;
  }
  Final(unit);
  return true;
}

void KeyDecoder::Final(const Unit& unit) {
  stage_ = Stage::Text;
  // Cut short by the start of another (an Esc, or a whole key): that one is read as itself.
  if (unit.kind == Unit::Kind::Key || unit.wc == kEscape) {
    Dropped(Drop::CutShort, held_);
    return;
  }
  Consume(unit);
  held_ += unit.length;
  if (introducer_ == '[' && unit.wc == '~' && params_ == "200") {
    // A paste starts: what follows is text until its end mark.
    pasting_ = true;
    paste_ = PasteDecoder();
    pasteSeen_ = mark_;
    Dropped(Drop::PasteMark, held_);
    return;
  }
  // The answer to the host's question for mode 2026: CSI ? 2026 ; Ps $ y, where Ps 1 and 2 say
  // the mode is set or reset (known), 0 not recognised, 3 and 4 permanently set or reset.
  if (introducer_ == '[' && unit.wc == 'y' && held_ == 11 && params_.compare(0, 6, "?2026;") == 0 &&
      params_.size() == 8 && params_[7] == '$') {
    const char state = params_[6];
    syncAnswer_ = state == '1' || state == '2' || state == '3' ? SyncAnswer::Supported : SyncAnswer::Unsupported;
    Dropped(Drop::Answer, held_);
    return;
  }
  Dropped(Drop::Sequence, held_);
}

void KeyDecoder::Pasted(const Unit& unit) {
  Consume(unit);
  if (unit.kind == Unit::Kind::Key) {
    // Only a control sequence in the pasted text gives a key string here: it types nothing.
    if (unit.key->mouse != KeyValue::Mouse::None) {
      StartMouse(unit.key->mouse == KeyValue::Mouse::Sgr, false, unit.length);
      return;
    }
    paste_.DropKey();
    Dropped(Drop::PasteControl, unit.length);
    return;
  }
  switch (paste_.Feed(unit.wc)) {
    case PasteDecoder::Step::Type: Emit(MapChar(unit.wc), unit.length, KeyEvent::Kind::Pasted); break;
    case PasteDecoder::Step::End:
      pasting_ = false;
      Dropped(Drop::PasteControl, unit.length);
      break;
    case PasteDecoder::Step::Drop: Dropped(Drop::PasteControl, unit.length); break;
  }
}

void KeyDecoder::StartMouse(bool sgr, bool apply, std::size_t held) {
  stage_ = Stage::Mouse;
  sgr_ = sgr;
  apply_ = apply;
  held_ = held;
  params_.clear();
  wellFormed_ = true;
  x10Count_ = 0;
}

// The rest of a mouse report, after its "Esc [ <" (SGR) or "Esc [ M" (X10). The whole SGR
// sequence goes, to its final byte, as other sequences do: one with bytes no report has, or
// too long for one, is dropped rather than left to be typed.
bool KeyDecoder::StepMouse() {
  const Unit unit = Peek(Wait::Sequence);
  if (unit.kind == Unit::Kind::None) return false;
  if (unit.kind == Unit::Kind::End) {
    EndMouse(std::nullopt);
    return true;
  }
  if (sgr_) {
    if (unit.kind == Unit::Kind::Char && ParameterByte(unit.wc)) {
      Consume(unit);
      held_ += unit.length;
      if (params_.size() < 32 && ((unit.wc >= '0' && unit.wc <= '9') || unit.wc == ';')) {
        params_ += static_cast<char>(unit.wc);
      } else {
        wellFormed_ = false;
      }
      return true;
    }
    if (unit.kind == Unit::Kind::Key || unit.wc == kEscape) {
      EndMouse(std::nullopt);  // cut short: what cut it is read as itself
      return true;
    }
    Consume(unit);
    held_ += unit.length;
    const bool final = unit.wc == 'M' || unit.wc == 'm';
    EndMouse(wellFormed_ && final ? ParseSgrMouse(params_, static_cast<char>(unit.wc)) : std::nullopt);
    return true;
  }
  // X10: three bytes, each a value plus 32 (or, in a UTF-8 locale, a character for one). The
  // start of another report cuts it short, as an Esc cuts a sequence; a key string where a byte
  // should be (DEL is one) is taken into the broken report.
  if (unit.kind == Unit::Kind::Key && unit.key->mouse == KeyValue::Mouse::X10) {
    EndMouse(std::nullopt);
    return true;
  }
  Consume(unit);
  held_ += unit.length;
  if (unit.kind == Unit::Kind::Key) {
    EndMouse(std::nullopt);
    return true;
  }
  x10_[static_cast<std::size_t>(x10Count_++)] = unit.wc;
  if (x10Count_ < 3) return true;
  const bool valid = x10_[0] >= 32 && x10_[1] > 32 && x10_[2] > 32 && x10_[1] < 256 && x10_[2] < 256;
  EndMouse(valid ? std::optional<MouseReport>(ParseX10Mouse(static_cast<unsigned char>(x10_[0]),
                                                            static_cast<unsigned char>(x10_[1]),
                                                            static_cast<unsigned char>(x10_[2])))
                 : std::nullopt);
  return true;
}

void KeyDecoder::EndMouse(const std::optional<MouseReport>& report) {
  stage_ = Stage::Text;
  if (!report) {
    Dropped(Drop::Mouse, held_);
  } else if (!apply_) {
    Dropped(Drop::PastedMouse, held_);
  } else {
    KeyEvent event;
    event.kind = KeyEvent::Kind::Mouse;
    event.mouse = *report;
    event.bytes = held_;
    out_.push_back(event);
  }
  // A report inside a paste leaves the paste's text, not a sequence in progress.
  if (!apply_) paste_.DropKey();
  apply_ = true;
}

}  // namespace pc::terminal
