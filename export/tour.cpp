/*
 * Runs the presentation on a headless machine with a virtual clock and collects a page at each
 * captioned stop. RunTour installs callbacks on the host, makes its machine the current one and
 * calls the program's main routine, which is expected to end by throwing. The kind of exception
 * and the state of the tour then decide between success and a reason for failure.
 */
#include "export/tour.h"

#include <algorithm>

#include "app/presentation.h"
#include "app/tour_script.h"
#include "export/tour_cast.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "pc/machine.h"

namespace exporter {
namespace {

// The booth's own pace: on the virtual clock a stop's time costs polls, not waiting.
constexpr int kSeconds = pc::Tour::kDefaultSeconds;

// The number is padded to two digits so that file names sort in tour order: 2 and "general" give
// "02-general". The display must hold at least the 4000 bytes of 25 rows, which are copied out
// because the live screen goes on changing.
Page Picture(const pc::TourStop& stop, std::size_t number, const pc::Display& display) {
  Page page{(number < 10 ? "0" : "") + std::to_string(number) + "-" + std::string(stop.name),
            std::string(stop.title), Screen()};
  std::copy(display.cells, display.cells + page.screen.cells.size(), page.screen.cells.begin());
  page.screen.blink = display.blink;
  return page;
}

}  // namespace

// Always 80 characters, but often more bytes, as a code page 437 character outside ASCII takes two
// or three in UTF-8.
std::string Screen::RowUtf8(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += pc::EncodeUtf8(pc::Cp437ToUnicode(Char(row, col)));
  return text;
}

bool RunTour(std::vector<Page>& pages, std::string& error, TourCast* cast) {
  return RunTour(app::PresentationTour(), pages, error, cast);
}

bool RunTour(const pc::TourScript& script, std::vector<Page>& pages, std::string& error, TourCast* cast) {
  pages.clear();
  pc::Machine* const previous = pc::HaveMachine() ? &pc::M() : nullptr;
  pc::headless::HeadlessHost host;
  host.StartTour(script, kSeconds, pc::TourWalk::kOnce);
  // The whole walk's time and more: a program that waits on past it is stuck.
  host.idleLimitMs = (script.stops.size() + 2) * kSeconds * 1000ull;
  host.tour()->onVisit = [&](const pc::Tour::Visit& visit, const pc::Display& display) {
    const pc::TourStop& stop = script.stops[visit.stop];
    if (stop.title.empty()) return;
    // Numbered by pages taken, not by stops, so stops without a caption leave no gaps.
    pages.push_back(Picture(stop, pages.size() + 1, display));
    if (cast != nullptr) cast->Marker(stop.title);
  };
  if (cast != nullptr) host.onPresent = [&](const pc::Display& display, uint64_t now) { cast->Frame(display, now); };
  // A colour VGA and no environment: the same pictures wherever the export runs.
  pc::Machine machine(pc::MachineConfig(), host);
  pc::SetMachine(&machine);
  bool ok = false;
  try {
    app::Main();
    // A plain return counts as a failure: the normal end is a ProcessExit with code 0 after the
    // tour has ended.
    error = "the presentation returned without ending its process";
  } catch (const pc::ProcessExit& exit) {
    if (exit.code != 0) {
      error = "the presentation ended with exit code " + std::to_string(exit.code);
    } else if (!host.tour()->ended()) {
      error = "the presentation ended before the tour's last stop";
    } else {
      ok = true;
    }
  } catch (const pc::TourLost& lost) {
    // A stop equal to the number of stops means past the last one and has no name to look up, so
    // it is tested before stops is indexed.
    error = lost.stop == script.stops.size()
                ? "the presentation went on after the tour's last key"
                : "the tour lost its way at " + std::string(script.stops[lost.stop].name) + ": " + lost.what();
  } catch (const pc::headless::ScriptExhausted&) {
    error = "the presentation waited for keys beyond the tour";
  }
  // Done before the local machine is destroyed, so the current-machine pointer does not outlive
  // it. With no earlier machine this sets null.
  pc::SetMachine(previous);
  return ok;
}

}  // namespace exporter
