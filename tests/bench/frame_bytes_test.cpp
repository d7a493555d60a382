// The frame writer's bytes for the walk down the menu's fourteen topics, against the byte floor
// of the same frames (byte_floor.h): the presentation run headless, each screen it presents
// composed as the terminal host composes it, and fed to an emulator that the floor reads.
// Deterministic: the same frames give the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "pc/headless/headless_host.h"
#include "pc/terminal/cell_look.h"
#include "pc/terminal/cell_map.h"
#include "pc/terminal/frame_writer.h"
#include "tests/bench/byte_floor.h"
#include "tests/bench/shadow_terminal.h"

namespace {

using pc::terminal::ColorDepth;
using pc::terminal::TermCell;

constexpr int kRows = 25, kCols = 80;

// Every screen the presentation presents, up to the fourteenth Down (a screen presented again
// unchanged once), and whether it comes after the first Down was read.
struct Presented {
  std::vector<uint8_t> cells;
  bool walk;
};
std::vector<Presented> Walk() {
  std::vector<Presented> screens;
  pc::headless::Rig rig;
  rig.host.KeyByName("Space");
  rig.host.Pause(100);
  for (int i = 0; i < 14; ++i) {
    rig.host.KeyByName("Down");
    rig.host.Pause(100);  // one key at a time, as a user types them
  }
  const std::size_t downs = rig.host.ScriptLeft() - 2;  // what is left once Space and its pause are read
  rig.host.onPresent = [&](const pc::Display& display, uint64_t) {
    std::vector<uint8_t> cells(display.cells, display.cells + kRows * 160);
    if (!screens.empty() && screens.back().cells == cells) return;
    screens.push_back({std::move(cells), rig.host.ScriptLeft() < downs});
  };
  try {
    app::Main();
  } catch (const pc::headless::ScriptExhausted&) {
  } catch (const pc::ProcessExit&) {
  }
  return screens;
}

TEST(FrameBytes, WalkOfFourteenDownsIsWithinAHalfPercentOfTheFloor) {
  const std::vector<Presented> screens = Walk();
  std::size_t walked = 0;
  for (const Presented& p : screens) walked += p.walk ? 1 : 0;
  ASSERT_GE(walked, 14u) << "a screen for each Down";
  const struct {
    const char* term;
    ColorDepth depth;
  } kinds[] = {{"xterm-256color", ColorDepth::Cube256}, {"linux", ColorDepth::Eight}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.term);
    pc::terminal::TerminalCaps caps;
    ASSERT_TRUE(pc::terminal::TerminalCaps::ForType(kind.term, caps));
    pc::terminal::CellMap map(true, caps);
    map.SetDisplay(true, false, kind.depth);
    pc::terminal::FrameWriter writer(caps);
    writer.Reset(kRows, kCols);
    bench::ShadowTerminal shadow(kRows, kCols);
    const bench::Entry entry = bench::EntryOf(kind.term);
    std::size_t bytes = 0, floor = 0;
    for (std::size_t s = 0; s < screens.size(); ++s) {
      std::vector<TermCell> cells;
      for (int i = 0; i < kRows * kCols; ++i) {
        cells.push_back(map.Cell(screens[s].cells[static_cast<std::size_t>(i * 2)], screens[s].cells[static_cast<std::size_t>(i * 2 + 1)]));
      }
      std::string frame = s == 0 ? "\x1b[?25l" : "";  // the cursor hidden, as at the menu
      const bench::Screen before = shadow.Now();
      writer.Compose(cells, frame);
      shadow.Feed(frame);
      if (!screens[s].walk) continue;
      bytes += frame.size();
      floor += bench::ByteFloor(before, shadow.Now(), entry, false, frame.size()).bytes;
    }
    std::printf("%s: %zu screens of the walk, %zu bytes, floor %zu (%.4fx)\n", kind.term, walked, bytes, floor,
                static_cast<double>(bytes) / static_cast<double>(floor));
    EXPECT_GT(floor, 0u);
    EXPECT_LE(static_cast<double>(bytes), 1.005 * static_cast<double>(floor)) << bytes << " bytes, floor " << floor;
  }
}

}  // namespace
