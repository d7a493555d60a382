// A booted machine for the READ and the field editor: keys by name, hooks as lambdas, the
// fields of the current level, and one call of the editor on its own. The bell is audible
// (one tone a ring) so that refusals can be counted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/booted.h"
#include "console/console_layer.h"
#include "pc/console.h"
#include "pc/headless/headless_host.h"
#include "sayget4/edit_loop.h"
#include "sayget4/editor_state.h"
#include "sayget4/hooks.h"
#include "sayget4/sayget4.h"

namespace readtest {

// Hooks are procedures without arguments: one trampoline per kind finds the test's lambda by
// the published variable the editor sets for it.
inline std::array<std::function<void()>, sayget4::kKeyProcCount> keyActions;
inline std::array<std::function<void()>, 129> enterActions;  // by SGFieldNumber
inline std::array<std::function<void()>, 129> validActions;
inline void KeyTrampoline() {
  keyActions[static_cast<std::size_t>(sayget4::Unit().SGLastKey - sayget4::kFirstKeyProcScan)]();
}
inline void EnterTrampoline() { enterActions[sayget4::Unit().SGFieldNumber](); }
inline void ValidTrampoline() { validActions[sayget4::Unit().SGFieldNumber](); }

}  // namespace readtest

class ReadFixture : public Booted {
 protected:
  static constexpr uint16_t kBellHz = 880;

  void SetUp() override {
    Booted::SetUp();
    console::SetBell(kBellHz, 1, 10);
    Reset();
  }
  void TearDown() override { Reset(); }

  // Keys by name ("Enter", "F2", "Ctrl-W", "x") or, for anything longer that names no key,
  // the characters typed one by one.
  void Keys(std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
      if (!host().KeyByName(key)) host().Text(key);
    }
  }

  sayget4::GetField& Field(uint8_t index) { return sayget4::FieldAt(index); }

  // Runs the editor once over field `index` as ReadGets would; the index it answers.
  int16_t Edit(uint8_t index) {
    sayget4::ReadState read;
    read.CurrentIndex = index;
    sayget4::FillWorkingCopy(read, Field(index));
    sayget4::EditField(read);
    return read.CurrentIndex;
  }

  // A key procedure for the extended key `scan`; it sees what the editor shows to hooks.
  void OnKey(uint8_t scan, std::function<void()> action) {
    const std::size_t i = scan - sayget4::kFirstKeyProcScan;
    readtest::keyActions[i] = std::move(action);
    sayget4::Unit().SGKeyProcs[i] = readtest::KeyTrampoline;
  }
  void OnEnter(uint8_t index, std::function<void()> action) {
    readtest::enterActions[index] = std::move(action);
    Field(index).EnterProc = readtest::EnterTrampoline;
  }
  void OnValid(uint8_t index, std::function<void()> action) {
    readtest::validActions[index] = std::move(action);
    Field(index).ValidProc = readtest::ValidTrampoline;
  }

  int Bells() const {
    int n = 0;
    for (const pc::headless::ToneEvent& tone : rig->host.tones) n += tone.hz == kBellHz ? 1 : 0;
    return n;
  }
  // Keys not read yet: in the script, or typed ahead into the keyboard buffer.
  std::size_t KeysLeft() { return host().ScriptLeft() + machine().KeysBuffered(); }
  uint16_t CursorShape() const { return rig->machine->PeekWord(pc::bda::kCursorShape); }
  // The console cursor as (column, row).
  std::pair<int, int> ConsoleCursor() const { return {pc::WhereX(), pc::WhereY()}; }

 private:
  static void Reset() {
    readtest::keyActions.fill(nullptr);
    readtest::enterActions.fill(nullptr);
    readtest::validActions.fill(nullptr);
  }
};
