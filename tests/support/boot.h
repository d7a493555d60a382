// A fresh headless machine of any configuration with the units started as the program starts
// them (app::UnitStartups). Every layer's tests boot through here: the units' state is global,
// and only their start-ups, run again on the new machine, make one test independent of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/presentation.h"
#include "errors/country.h"
#include "pc/headless/headless_host.h"
#include "pc/heap_owned.h"
#include "pc/machine.h"

namespace testing_support {

enum class Units : uint8_t {
  All,              // every unit, in the program's order
  EnvironmentOnly,  // the environment unit alone, for the tests of that lowest unit
};

// A new machine, installed as the current one, with the start-ups run on it.
inline std::unique_ptr<pc::headless::Rig> BootMachine(const pc::MachineConfig& config = pc::MachineConfig(),
                                                      Units units = Units::All) {
  auto rig = std::make_unique<pc::headless::Rig>(config);
  if (units == Units::All) {
    app::UnitStartups();
  } else {
    errors::EnvironmentStartup();
  }
  return rig;
}

inline pc::MachineConfig On(pc::Adapter adapter, bool multitasker = false) {
  pc::MachineConfig config;
  config.adapter = adapter;
  config.multitasker = multitasker;
  return config;
}

// Takes heap blocks until no free block is larger than `bytes`, so that the "not enough memory"
// paths can be reached after a normal start-up. The blocks go back when the result goes.
inline std::vector<pc::HeapBlock> LeaveLargestFree(pc::Heap& heap, std::size_t bytes) {
  std::vector<pc::HeapBlock> taken;
  while (heap.MaxAvail() > bytes) taken.push_back(pc::HeapBlock::Take(heap, heap.MaxAvail() - bytes));
  return taken;
}

}  // namespace testing_support
