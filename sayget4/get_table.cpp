/*
 * Keeps the stack of GET levels, whose tables, counts and current level sit in the state that
 * Unit() returns. TakeFirstTable supplies level 1; after that each OpenGetLevel pushes an entry on
 * openedLevels for its paired CloseGetLevel to pop. Field lookups go through GetLevel, so the same
 * field number means a different field once a level has been opened.
 */
#include "sayget4/get_table.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "errors/error_report.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

namespace {

// Asks MaxAvail first, so a short heap gives an empty block, which OpenGetLevel turns into error
// 217.
pc::HeapBlock TakeTableBlock() {
  pc::Heap& heap = pc::M().heap();
  if (heap.MaxAvail() < kGetTableBytes) return pc::HeapBlock();
  return pc::HeapBlock::Take(heap, kGetTableBytes);
}

// The fields of one level, from the last to the first.
void ReleaseLevelFields(uint8_t level) {
  FormsState& u = Unit();
  std::vector<FieldSlot>& fields = u.GetTables[level].fields;
  for (std::size_t i = fields.size(); i > 0; --i) fields[i - 1].Release();
  fields.clear();
  u.GetCount[level] = 0;
}

}  // namespace

void FieldSlot::Release() {
  picture.Release();
  prompt.Release();
  record.reset();
}

bool VariableFits(const FieldVariable& variable, uint8_t fieldType) {
  // A null pointer binds nothing.
  const bool bound = std::visit(
      [](auto p) {
        if constexpr (std::is_same_v<decltype(p), std::monostate>) {
          return false;
        } else {
          return p != nullptr;
        }
      },
      variable);
  const Binds binds = TypeTraits(fieldType).binds;
  // The enumerator's number is compared with the variant's index, so Binds and the alternatives of
  // FieldVariable must keep the same order.
  return bound && binds != Binds::Nothing && variable.index() == static_cast<std::size_t>(binds);
}

GetTable& CurrentTable() {
  FormsState& u = Unit();
  return u.GetTables[u.GetLevel];
}

uint8_t& CurrentCount() {
  FormsState& u = Unit();
  return u.GetCount[u.GetLevel];
}

GetField& FieldAt(uint8_t index) {
  return *CurrentTable().fields[static_cast<std::size_t>(index - 1)].record;
}

// With 16 bits, 257 is compared as it is and refused; in a uint8_t it would wrap to 1.
bool HasField(uint16_t index) { return index >= 1 && index <= CurrentCount(); }

void ReleaseFields() { ReleaseLevelFields(Unit().GetLevel); }

void OpenGetLevel() {
  FormsState& u = Unit();
  if (u.GetLevel == kGetLevels) {
    u.openedLevels.push_back(false);
    errors::RaiseError(220, "Attempting to nest GETS beyond " + std::to_string(u.GetLevel) +
                                " levels" + " [ReadGets]");
    return;
  }
  // Taken before GetLevel moves, so a failure has no level to undo.
  pc::HeapBlock block = TakeTableBlock();
  if (!block) {
    u.openedLevels.push_back(false);
    errors::RaiseError(217, "Preparing for level " + std::to_string(u.GetLevel + 1) +
                                " of nested GETS" + " [ReadGets]");
    return;
  }
  u.openedLevels.push_back(true);
  ++u.GetLevel;
  ReleaseLevelFields(u.GetLevel);
  u.GetTables[u.GetLevel].storage = std::move(block);
}

void CloseGetLevel() {
  FormsState& u = Unit();
  // Level 1 lives until exit; a close without an open has nothing to undo.
  if (u.openedLevels.empty()) return;
  const bool opened = u.openedLevels.back();
  u.openedLevels.pop_back();
  // After a seventh open fails at level 6, its close pops false and GetLevel stays 6.
  if (!opened) return;
  // The field editor clears a hook's fields before it closes the level; any left go too.
  ReleaseLevelFields(u.GetLevel);
  // GetLevel still indexes the table being released, so it drops only afterwards.
  u.GetTables[u.GetLevel].storage.Release();
  --u.GetLevel;
}

void TakeFirstTable() { Unit().GetTables[1].storage = TakeTableBlock(); }

void FreeGetTables() {
  FormsState& u = Unit();
  for (uint8_t level = std::min(u.GetLevel, kGetLevels); level >= 1; --level) {
    ReleaseLevelFields(level);
    u.GetTables[level].storage.Release();
  }
}

}  // namespace sayget4
