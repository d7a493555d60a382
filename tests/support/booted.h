// The tests' fixture: a machine booted as tests/support/boot.h boots it, for each test anew.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "pc/headless/headless_host.h"
#include "pc/machine.h"
#include "sayget4/forms_unit.h"
#include "tests/support/boot.h"

class Booted : public ::testing::Test {
 protected:
  // The environment unit's tests start it alone; the others start every unit.
  explicit Booted(bool allUnits = true)
      : units_(allUnits ? testing_support::Units::All : testing_support::Units::EnvironmentOnly) {}

  void SetUp() override { Boot(); }

  void Boot(const pc::MachineConfig& config = pc::MachineConfig()) {
    rig.reset();
    rig = testing_support::BootMachine(config, units_);
  }

  static pc::MachineConfig On(pc::Adapter adapter, bool multitasker = false) {
    return testing_support::On(adapter, multitasker);
  }

  pc::Machine& machine() { return *rig->machine; }
  pc::headless::HeadlessHost& host() { return rig->host; }

  std::unique_ptr<pc::headless::Rig> rig;

 private:
  testing_support::Units units_;
};

// The exit code of a call that ends the process; -1 when it returns.
template <class Call>
int ExitCodeOf(Call call) {
  try {
    call();
  } catch (const pc::ProcessExit& exit) {
    return exit.code;
  }
  return -1;
}
