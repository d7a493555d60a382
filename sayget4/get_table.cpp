#include "sayget4/get_table.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "errors/error_report.h"

namespace sayget4 {

uint8_t GetLevel = 1;
std::array<GetTable, kGetLevels + 1> GetTables{};
std::array<uint8_t, kGetLevels + 1> GetCount{};

namespace {

// One entry per OpenGetLevel not yet closed: whether it really opened a level. A hook whose
// level could not be opened runs on the level below, and its close must leave that level be.
std::vector<bool> openedLevels;

void* TakeTableBlock() {
  pc::Heap& heap = pc::M().heap();
  if (heap.MaxAvail() < kGetTableBytes) return nullptr;
  return heap.Alloc(kGetTableBytes);
}

// The fields of one level, from the last to the first.
void ReleaseLevelFields(uint8_t level) {
  for (std::size_t i = GetCount[level]; i > 0; --i) GetTables[level].fields[i - 1].Release();
  GetCount[level] = 0;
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
  if (!bound) return false;
  switch (fieldType) {
    case kLogical:
    case kByte:
    case kCharacter:
      return std::holds_alternative<uint8_t*>(variable);
    case kShortInt:
      return std::holds_alternative<int8_t*>(variable);
    case kWord:
      return std::holds_alternative<uint16_t*>(variable);
    case kInteger:
      return std::holds_alternative<int16_t*>(variable);
    case kLongInt:
      return std::holds_alternative<int32_t*>(variable);
    case kReal:
      return std::holds_alternative<double*>(variable);
    case kDate:
    case kTime:
    case kText:
      return std::holds_alternative<std::string*>(variable);
    case kMemo:
      return std::holds_alternative<MemoRef*>(variable);
    default:
      return false;
  }
}

GetTable& CurrentTable() { return GetTables[GetLevel]; }

GetField& FieldAt(uint8_t index) {
  return *CurrentTable().fields[static_cast<std::size_t>(index - 1)].record;
}

bool HasField(uint16_t index) { return index >= 1 && index <= GetCount[GetLevel]; }

void ReleaseFields() { ReleaseLevelFields(GetLevel); }

void OpenGetLevel() {
  if (GetLevel == kGetLevels) {
    openedLevels.push_back(false);
    errors::RaiseError(220, "Attempting to nest GETS beyond " + std::to_string(GetLevel) +
                                " levels" + " [ReadGets]");
    return;
  }
  void* block = TakeTableBlock();
  if (block == nullptr) {
    openedLevels.push_back(false);
    errors::RaiseError(217, "Preparing for level " + std::to_string(GetLevel + 1) +
                                " of nested GETS" + " [ReadGets]");
    return;
  }
  openedLevels.push_back(true);
  ++GetLevel;
  ReleaseLevelFields(GetLevel);
  GetTables[GetLevel].storage = block;
}

void CloseGetLevel() {
  // Level 1 lives until exit; a close without an open has nothing to undo.
  if (openedLevels.empty()) return;
  const bool opened = openedLevels.back();
  openedLevels.pop_back();
  if (!opened) return;
  // The field editor clears a hook's fields before it closes the level; any left go too.
  ReleaseLevelFields(GetLevel);
  pc::M().heap().Free(GetTables[GetLevel].storage, kGetTableBytes);
  GetTables[GetLevel].storage = nullptr;
  --GetLevel;
}

void ResetGetTables() {
  openedLevels.clear();
  for (uint8_t level = 1; level <= kGetLevels; ++level) {
    // Every slot, not only the counted ones: a count can have been changed by hand.
    for (FieldSlot& slot : GetTables[level].fields) slot.Release();
    GetTables[level].storage = nullptr;
    GetCount[level] = 0;
  }
  GetLevel = 1;
  GetTables[1].storage = TakeTableBlock();
}

void FreeGetTables() {
  pc::Heap& heap = pc::M().heap();
  for (uint8_t level = std::min(GetLevel, kGetLevels); level >= 1; --level) {
    ReleaseLevelFields(level);
    if (GetTables[level].storage == nullptr) continue;
    heap.Free(GetTables[level].storage, kGetTableBytes);
    GetTables[level].storage = nullptr;
  }
}

}  // namespace sayget4
