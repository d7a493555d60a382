// The reference for the key-latency figures: the same keys to the same program on a local pty
// under a terminal emulator (libvterm), with no server in between. Prints the time from each
// key to the screen showing its topic, in microseconds, one a line.
//   serve_local_latency LANTERN KEYS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/pty_terminal.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LANTERN KEYS\n", argv[0]);
    return 2;
  }
  const int keys = std::atoi(argv[2]);
  e2e::Launch launch;
  launch.args = {argv[1]};
  launch.wholeUpdates = false;  // the time to the first sight of the topic
  e2e::PtyTerminal t(launch);
  const auto headline = [&](const char* text) { return t.RowText(2).find(text) != std::string::npos; };
  if (!t.WaitForText("Press any key.")) return 1;
  t.Send(" ");
  if (!t.WaitFor([&] { return headline("GENERAL INFORMATION"); })) return 1;
  for (int i = 0; i < keys; ++i) {
    // Down to Version and Up to General, as the browser's and the WebSocket's walks do.
    const bool down = i % 2 == 0;
    const char* want = down ? "VERSION AND PROGRAM INFORMATION" : "GENERAL INFORMATION";
    const auto asked = std::chrono::steady_clock::now();
    t.Send(down ? "\x1bOB" : "\x1bOA");
    if (!t.WaitFor([&] { return headline(want); })) return 1;
    const auto shown = std::chrono::steady_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(shown - asked).count();
    std::printf("%lld\n", static_cast<long long>(us));
  }
  t.Send("\x1b");
  return t.WaitExit(5000).has_value() ? 0 : 1;
}
