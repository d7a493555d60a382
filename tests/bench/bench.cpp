// How the console layer's writes, the screen copies, the painter, one menu move and one whole
// calculation compare with a plain copy of a 4000-byte screen.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/calculator.h"
#include "app/presentation.h"
#include "app/topics.h"
#include "console/console_layer.h"
#include "menu/menu_engine.h"
#include "sayget4/sayget4.h"
#include "pc/headless/headless_host.h"
#include "pc/terminal/cell_map.h"
#include "pc/terminal/frame_writer.h"
#include "screen/painter.h"
#include "screen/video.h"
#include "screens/catalogue.h"
#include "tests/support/boot.h"

namespace {

struct Booted {
  std::unique_ptr<pc::headless::Rig> booted = testing_support::BootMachine();
  pc::headless::Rig& rig = *booted;
};

void PlainScreenCopy(benchmark::State& state) {
  std::array<uint8_t, 4000> from{};
  std::array<uint8_t, 4000> to{};
  from.fill(0x41);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainScreenCopy);

void WriteStringFullRow(benchmark::State& state) {
  Booted b;
  const std::string row(80, 'x');
  for (auto _ : state) {
    console::WriteString(row, 12, 1, 0x1F);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(WriteStringFullRow);

void CopyCellsInWholeScreen(benchmark::State& state) {
  Booted b;
  std::array<uint8_t, 4000> cells{};
  cells.fill(0x41);
  for (auto _ : state) {
    screen::CopyCellsIn(cells.data(), screen::ScreenAddress(1, 1), 2000);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyCellsInWholeScreen);

void Paint(benchmark::State& state, screen::ScreenRecord record) {
  Booted b;
  for (auto _ : state) {
    screen::PaintScreen(record);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(Paint, TitleScreen, screens::TitleScreen);
BENCHMARK_CAPTURE(Paint, GeneralPage, screens::GeneralPage);
BENCHMARK_CAPTURE(Paint, HintArrows, screens::HintArrows);

// One Down in the main menu: the key reader, the bar move and PreviewTopic painting the next
// page and hint. Each run of the menu takes 100 Downs, then Esc.
void MenuDown(benchmark::State& state) {
  Booted b;
  screen::PaintScreen(screens::MainScreen);
  screen::PaintScreen(screens::MenuBox);
  menu::SetHighlightHook(app::PreviewTopic);
  constexpr int kDowns = 100;
  for (auto _ : state) {
    for (int i = 0; i < kDowns; ++i) b.rig.host.Extended(0x50);
    b.rig.host.Key(0x1B);
    menu::RunMenu(4, 2, 17, 24, 15, 4);
  }
  state.SetItemsProcessed(state.iterations() * kDowns);
}
BENCHMARK(MenuDown);

// One whole calculation on the painted form: the READ of six typed fields, the computation, the
// results with the bell, a key, and the narrative; then the shown fields are discarded.
void WhatIfCalculation(benchmark::State& state) {
  Booted b;
  console::SetColors(15, 1, 15, 1);
  console::SetActiveGetColor(15, 5);
  console::SetBell(1000, 1, 25);
  screen::PaintScreen(screens::MainScreen);
  for (auto _ : state) {
    screen::PaintScreen(screens::CalculatorForm);
    b.rig.host.Text("6\r2\r2\r2\r2\r2\r ");  // the last key answers "Press any key"
    app::RunCalculator();
    sayget4::ClearGets();
  }
  if (app::Unit().UpfrontPay != 3780) state.SkipWithError("the calculation went wrong");
}
BENCHMARK(WhatIfCalculation);

// The frame the terminal host composes for one Down in the main menu: the page and the bar
// moving between General and Version, on xterm-256color's terminfo entry.
void ComposeMenuDown(benchmark::State& state) {
  pc::terminal::TerminalCaps caps;
  if (!pc::terminal::TerminalCaps::ForType("xterm-256color", caps)) state.SkipWithError("no xterm-256color entry");
  pc::terminal::CellMap map(true, caps);
  map.SetDisplay(true, false, pc::terminal::ColorDepth::Sixteen);
  Booted b;
  auto terminalCells = [&] {
    std::vector<pc::terminal::TermCell> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) cells.push_back(map.Cell(b.rig.CharAt(row, col), b.rig.AttrAt(row, col)));
    }
    return cells;
  };
  screen::PaintScreen(screens::MainScreen);
  screen::PaintScreen(screens::MenuBox);
  screen::PaintScreen(screens::GeneralPage);
  const std::vector<pc::terminal::TermCell> general = terminalCells();
  screen::PaintScreen(screens::VersionPage);
  const std::vector<pc::terminal::TermCell> version = terminalCells();
  pc::terminal::FrameWriter writer(caps);
  writer.Reset(25, 80);
  std::string frame;
  writer.Compose(general, frame);
  bool flip = false;
  for (auto _ : state) {
    frame.clear();
    writer.Compose(flip ? general : version, frame);
    flip = !flip;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}
BENCHMARK(ComposeMenuDown);

}  // namespace

BENCHMARK_MAIN();
