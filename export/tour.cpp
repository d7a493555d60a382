#include "export/tour.h"

#include <algorithm>
#include <stdexcept>

#include "app/presentation.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"

namespace exporter {
namespace {

// How long the program must poll for keys with none to read before its screen counts as
// settled. The "Press any key" waits poll once to throw type-ahead away and then go on, so a
// single poll proves nothing; the menus poll on and on.
constexpr uint64_t kSettleMs = 1000;

// Built at the first export, not at every start.
const std::vector<TourStep>& TourSteps() {
  static const std::vector<TourStep> steps = {
      {"title", "Title", "Welcome to LANTERN", "Enter"},
      {"general", "General", "GENERAL INFORMATION", "Down"},
      {"version", "Version", "VERSION AND PROGRAM INFORMATION", "Down"},
      {"local-vendors", "Local Vendors", "LOCAL VENDOR INFORMATION", "Down"},
      {"no-load-retail", "No Load Retail", "NO LOAD RETAIL", "Down"},
      {"marketing", "Marketing", "MULTI-LEVEL MARKETING (MLM)", "Down"},
      {"advantages", "Advantages", "ADVANTAGES OF THE QUILLSTREAM SERVICE", "Down"},
      {"commissions", "Commissions", "COMMISSIONS", "Down"},
      {"what-if", "What-if?", "Number of first level subscribers", "Down"},
      {"technology", "Technology", "TECHNOLOGY RAMIFICATIONS OF QUILLSTREAM", "Down"},
      {"hardware", "Hardware", "HARDWARE REQUIREMENTS", "Down"},
      {"prices", "Prices", "SOFTWARE AND SUBSCRIPTION PRICES", "Down"},
      {"real-estate", "Real Estate", "HEARTHSIDE REAL ESTATE DIRECTORY", "Down"},
      {"subscriptions", "Subscriptions", "QUILLSTREAM SALES CONTACTS", "Down"},
      // Down from Quit wraps round to General.
      {"quit", "Quit", "Press \"Q\"", "Down F1"},
      {"general-help", "General, F1 help", "Shopping and Savings", "Down Down Down Down F1"},
      {"marketing-help", "Marketing, F1 help", "Positive Aspects", "Down Down Down Down Down Down Down F1"},
      // Up to What-if?, chosen with Enter, and the worked example typed into the form.
      {"real-estate-help", "Real Estate, F1 help", "(CONTINUED)",
       "Up Up Up Up Enter 6 Enter 2 Enter 2 Enter 2 Enter 2 Enter 2 Enter"},
      {"calculator-results", "What-if? calculator: the worked example", " Commissions paid to sixth level.", "Enter"},
      {"calculator-narrative", "What-if? calculator: the narrative", "Total number in the downline:       378",
       "Enter"},
      // Back at the menu on What-if?: chosen again, and the range case typed over the last values.
      {"", "", "The figures you have just seen", "Enter 6 Enter 28 Enter 28 Enter 28 Enter 28 Enter 28 Enter"},
      {"calculator-range", "What-if? calculator: beyond its range", "Parameters exceed the nine", "Enter"},
      {"", "", "Explanatory text will appear", "Enter"},
      {"calculator-notes", "What-if? calculator: the notes after it", "The figures you have just seen", "Esc"},
  };
  return steps;
}

// The program left the tour; carried out of the program's call chain to RunTour.
struct TourFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Holds(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= kRows; ++row) {
    if (screen.RowUtf8(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The headless host that types the tour: at every settled wait it takes the stop's screen
// and queues the keys that lead to the next stop.
class TourHost : public pc::headless::HeadlessHost {
 public:
  TourHost(const std::vector<TourStep>& steps, std::vector<Page>& pages) : steps_(steps), pages_(pages) {}

  void WaitForKeys(pc::Machine& machine, int ms) override {
    if (ScriptLeft() == 0) {
      if (!waiting_) {
        waiting_ = true;
        waitStart_ = Now();
      }
      if (ms < 0 || Now() - waitStart_ >= kSettleMs) {
        waiting_ = false;
        Settled(machine);
      }
    } else {
      waiting_ = false;
    }
    HeadlessHost::WaitForKeys(machine, ms);
  }

  std::size_t stepsDone() const { return next_; }

 private:
  void Settled(pc::Machine& machine) {
    if (next_ == steps_.size()) throw TourFailure("the presentation went on after the tour's last key");
    const TourStep& step = steps_[next_];
    Screen screen;
    const pc::Display display = machine.Visible();
    std::copy(display.cells, display.cells + screen.cells.size(), screen.cells.begin());
    screen.blink = display.blink;
    const std::string where = !step.name.empty() ? std::string(step.name)
                              : pages_.empty()   ? std::string("the start")
                                                 : "the step after " + pages_.back().file;
    if (!Holds(screen, step.shows)) {
      throw TourFailure("the tour lost its way at " + where + ": the screen does not show \"" +
                        std::string(step.shows) + "\"");
    }
    if (!step.name.empty()) {
      const std::size_t number = pages_.size() + 1;
      pages_.push_back({(number < 10 ? "0" : "") + std::to_string(number) + "-" + std::string(step.name),
                        std::string(step.title), screen});
    }
    std::vector<std::pair<uint8_t, uint8_t>> keys;
    std::string bad;
    if (!KeysOfStep(step.keys, keys, bad)) throw TourFailure("the tour names no key \"" + bad + "\" at " + where);
    for (auto [ch, scan] : keys) Key(ch, scan);
    ++next_;
  }

  const std::vector<TourStep>& steps_;
  std::vector<Page>& pages_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  uint64_t waitStart_ = 0;
};

}  // namespace

std::string Screen::RowUtf8(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += pc::EncodeUtf8(pc::Cp437ToUnicode(Char(row, col)));
  return text;
}

const std::vector<TourStep>& Tour() { return TourSteps(); }

bool KeysOfStep(std::string_view keys, std::vector<std::pair<uint8_t, uint8_t>>& out, std::string& bad) {
  out.clear();
  std::size_t at = 0;
  while (at < keys.size()) {
    if (keys[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = keys.find(' ', at);
    if (end == std::string_view::npos) end = keys.size();
    const std::string_view word = keys.substr(at, end - at);
    at = end;
    uint8_t ch = 0, scan = 0;
    if (pc::headless::LookupKey(word, ch, scan)) {
      out.emplace_back(ch, scan);
      continue;
    }
    if (word.find_first_not_of("0123456789") != std::string_view::npos) {
      bad = std::string(word);
      return false;
    }
    for (char digit : word) out.emplace_back(static_cast<uint8_t>(digit), 0);
  }
  return true;
}

bool RunTour(std::vector<Page>& pages, std::string& error) { return RunTour(TourSteps(), pages, error); }

bool RunTour(const std::vector<TourStep>& steps, std::vector<Page>& pages, std::string& error) {
  pages.clear();
  pc::Machine* const previous = pc::HaveMachine() ? &pc::M() : nullptr;
  TourHost host(steps, pages);
  // A colour VGA and no environment: the same pictures wherever the export runs.
  pc::Machine machine(pc::MachineConfig(), host);
  pc::SetMachine(&machine);
  bool ok = false;
  try {
    app::Main();
    error = "the presentation returned without ending its process";
  } catch (const pc::ProcessExit& exit) {
    if (exit.code != 0) {
      error = "the presentation ended with exit code " + std::to_string(exit.code);
    } else if (host.stepsDone() != steps.size()) {
      error = "the presentation ended before the tour's last stop";
    } else {
      ok = true;
    }
  } catch (const TourFailure& failure) {
    error = failure.what();
  } catch (const pc::headless::ScriptExhausted&) {
    error = "the presentation waited for keys beyond the tour";
  }
  pc::SetMachine(previous);
  return ok;
}

}  // namespace exporter
