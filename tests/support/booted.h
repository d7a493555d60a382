// A fresh headless machine with the units started as the program starts them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "errors/country.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"
#include "sayget4/forms_unit.h"

class Booted : public ::testing::Test {
 protected:
  // The environment unit's tests start it alone; the others start the form unit after it.
  explicit Booted(bool startForms = true) : startForms_(startForms) {}

  void SetUp() override { Boot(); }

  // The units' state is global: every boot runs their start-ups again on the new machine.
  void Boot(const pc::MachineConfig& config = pc::MachineConfig()) {
    rig.reset();
    rig = std::make_unique<pc::headless::Rig>(config);
    errors::EnvironmentStartup();
    if (startForms_) sayget4::FormsStartup();
  }

  static pc::MachineConfig On(pc::Adapter adapter, bool multitasker = false) {
    pc::MachineConfig config;
    config.adapter = adapter;
    config.multitasker = multitasker;
    return config;
  }

  pc::Machine& machine() { return *rig->machine; }
  pc::headless::HeadlessHost& host() { return rig->host; }

  std::unique_ptr<pc::headless::Rig> rig;

 private:
  bool startForms_;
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
