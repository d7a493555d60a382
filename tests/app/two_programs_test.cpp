// Two programs at once: each on its own thread with its own machine, each blocked inside its
// menus and its READ as a PC program is, each driven by its own host's keys through a whole
// calculation. Every unit's state belongs to the program, so each shows what it would show
// alone.
#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/presentation.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"

namespace {

// A headless host that keeps every screen it is given to present, each once.
class RecordingHost : public pc::headless::HeadlessHost {
 public:
  // Where the two programs meet: when each has first shown its title, and when each waits for
  // its last key, back at the main menu after its calculation. Between the two meetings both
  // programs are running.
  std::barrier<>* meet = nullptr;
  std::vector<std::string> screens;

  void Present(const pc::Display& display) override {
    HeadlessHost::Present(display);
    std::string cells(reinterpret_cast<const char*>(display.cells), static_cast<std::size_t>(display.rows) * 160);
    if (screens.empty() || screens.back() != cells) screens.push_back(std::move(cells));
    if (meet != nullptr && !metAtTitle_) {
      metAtTitle_ = true;
      meet->arrive_and_wait();
    }
  }

  void WaitForKeys(pc::Machine& machine, int ms) override {
    if (meet != nullptr && !metAtEnd_ && ScriptLeft() == 1) {
      metAtEnd_ = true;
      meet->arrive_and_wait();
    }
    HeadlessHost::WaitForKeys(machine, ms);
  }

 private:
  bool metAtTitle_ = false;
  bool metAtEnd_ = false;
};

struct Outcome {
  std::vector<std::string> screens;
  std::optional<int> exitCode;
};

// The whole program: the title, W, the six values, the results, the narrative, and then Esc at
// the main menu, which shows the calculator's notes page.
Outcome RunCalculator(const pc::MachineConfig& config, const std::vector<std::string>& values,
                      std::barrier<>* meet) {
  RecordingHost host;
  host.meet = meet;
  host.KeyByName("Enter");
  host.Pause(100);
  host.Text("w");
  for (const std::string& v : values) {
    host.Text(v);
    if (v.size() < 3) host.KeyByName("Enter");
  }
  for (const char* key : {"Enter", "Enter"}) {  // the results, the narrative
    host.Pause(100);
    host.KeyByName(key);
  }
  host.Pause(100);
  host.KeyByName("Esc");
  Outcome outcome;
  pc::Machine machine(config, host);
  pc::SetMachine(&machine);
  try {
    app::Main();
  } catch (const pc::ProcessExit& exit) {
    outcome.exitCode = exit.code;
  } catch (const pc::headless::ScriptExhausted&) {
  }
  pc::SetMachine(nullptr);
  outcome.screens = std::move(host.screens);
  return outcome;
}

bool Shows(const std::vector<std::string>& screens, const std::string& text) {
  for (const std::string& cells : screens) {
    std::string chars;
    for (std::size_t i = 0; i < cells.size(); i += 2) chars += cells[i];
    if (chars.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(TwoPrograms, EachOnItsOwnThreadShowsWhatItWouldShowAlone) {
  // Two different machines and calculations, so that any state shared between the programs
  // would show: a colour screen with six paid levels, a monochrome one with two.
  pc::MachineConfig mono;
  mono.adapter = pc::Adapter::MDA;
  const struct {
    pc::MachineConfig config;
    std::vector<std::string> values;
    const char* downline;
  } runs[2] = {
      {pc::MachineConfig(), {"6", "2", "2", "2", "2", "2"}, "Total number in the downline:       378"},
      {mono, {"2", "10", "3", "0", "", ""}, "Total number in the downline:        82"},
  };

  Outcome alone[2];
  for (int i = 0; i < 2; ++i) {
    alone[i] = RunCalculator(runs[i].config, runs[i].values, nullptr);
    ASSERT_EQ(alone[i].exitCode, 0) << i;
    ASSERT_TRUE(Shows(alone[i].screens, runs[i].downline)) << i;
  }
  ASSERT_NE(alone[0].screens, alone[1].screens);

  std::barrier<> meet(2);
  Outcome together[2];
  std::thread second([&] { together[1] = RunCalculator(runs[1].config, runs[1].values, &meet); });
  together[0] = RunCalculator(runs[0].config, runs[0].values, &meet);
  second.join();

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(together[i].exitCode, 0) << i;
    EXPECT_EQ(together[i].screens.size(), alone[i].screens.size()) << i;
    EXPECT_TRUE(together[i].screens == alone[i].screens) << "program " << i << " showed other screens";
  }
}

}  // namespace
