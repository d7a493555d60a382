#include "sayget4/get_table.h"

#include <string>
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

}  // namespace

GetTable& CurrentTable() { return GetTables[GetLevel]; }

GetField*& FieldAt(uint8_t index) { return CurrentTable().fields[static_cast<std::size_t>(index - 1)]; }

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
  GetTables[GetLevel] = GetTable{};
  GetTables[GetLevel].storage = block;
  GetCount[GetLevel] = 0;
}

void CloseGetLevel() {
  // Level 1 lives until exit; a close without an open has nothing to undo.
  if (openedLevels.empty()) return;
  const bool opened = openedLevels.back();
  openedLevels.pop_back();
  if (!opened) return;
  pc::M().heap().Free(GetTables[GetLevel].storage, kGetTableBytes);
  GetTables[GetLevel] = GetTable{};
  GetCount[GetLevel] = 0;
  --GetLevel;
}

void ResetGetTables() {
  openedLevels.clear();
  GetTables.fill(GetTable{});
  GetCount.fill(0);
  GetLevel = 1;
  GetTables[1].storage = TakeTableBlock();
}

void FreeGetTables() {
  pc::Heap& heap = pc::M().heap();
  for (uint8_t level = 1; level <= GetLevel && level <= kGetLevels; ++level) {
    if (GetTables[level].storage == nullptr) continue;
    heap.Free(GetTables[level].storage, kGetTableBytes);
    GetTables[level].storage = nullptr;
  }
}

}  // namespace sayget4
