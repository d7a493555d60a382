// A fresh headless machine with the environment unit started.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "errors/country.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"

class Booted : public ::testing::Test {
 protected:
  void SetUp() override { Boot(); }

  // The unit's state is global: every boot runs its start-up again on the new machine.
  void Boot(const pc::MachineConfig& config = pc::MachineConfig()) {
    rig.reset();
    rig = std::make_unique<pc::headless::Rig>(config);
    errors::EnvironmentStartup();
  }

  pc::Machine& machine() { return *rig->machine; }
  pc::headless::HeadlessHost& host() { return rig->host; }

  std::unique_ptr<pc::headless::Rig> rig;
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
