// lantern --record on a pseudo-terminal under libvterm: the recording is an asciicast that
// Debian's asciinema reads, whose output is the byte stream the terminal got, whose last
// frame is the screen the program left, with a marker where each page was painted; cut at
// any byte it is valid up to its last whole line. The side channel's lines go to their own
// descriptor and never to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Cast {
  json header;
  std::vector<json> events;
  std::string output;  // every "o" event's text, one after the other
};

Cast Parse(const std::string& text) {
  Cast cast;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const json value = json::parse(line);
    if (first) {
      cast.header = value;
      first = false;
      continue;
    }
    cast.events.push_back(value);
    if (value[1] == "o") cast.output += value[2].get<std::string>();
  }
  return cast;
}

// asciinema cat needs a terminal of its own; what it writes goes to a file.
std::string AsciinemaCat(const fs::path& cast, const fs::path& dir) {
  const fs::path out = dir / "cat.out";
  e2e::Launch launch;
  launch.args = {"/bin/sh", "-c", "exec asciinema cat \"$0\" > \"$1\"", cast.string(), out.string()};
  launch.emulate = false;
  e2e::PtyTerminal cat(launch);
  const std::optional<int> status = cat.WaitExit(30000);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << cat.Received();
  return Slurp(out);
}

// Waits until the file holds the text: the program writes each line as it happens.
bool FileHolds(const fs::path& path, const std::string& text, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Slurp(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lantern-recording-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Recording, TheCastIsTheSessionAsTheTerminalGotIt) {
  const fs::path cast = dir / "session.cast", events = dir / "events";
  e2e::Launch launch;
  launch.args = {"/bin/sh", "-c", "exec \"$0\" --record \"$1\" 5>\"$2\"", LANTERN_BINARY, cast.string(), events.string()};
  launch.rows = 30;
  launch.cols = 90;
  launch.env["LANTERN_EVENTS_FD"] = "5";
  e2e::PtyTerminal t(launch);
  ASSERT_TRUE(t.WaitForText("Welcome to LANTERN", 10000)) << t.ScreenText();
  t.Send("\r");
  ASSERT_TRUE(t.WaitForText("QUILLSTREAM is an on-line information and shopping")) << t.ScreenText();
  t.Send("\x1b[B");  // Down
  ASSERT_TRUE(t.WaitForText("LANTERN version 1.0, the guided tour")) << t.ScreenText();
  t.Send("\x1b[A");  // Up
  ASSERT_TRUE(t.WaitForText("QUILLSTREAM is an on-line information and shopping")) << t.ScreenText();
  t.Send("\x1bOP");  // F1
  ASSERT_TRUE(t.WaitForText("Shopping and Savings")) << t.ScreenText();
  ASSERT_TRUE(FileHolds(cast, "\"General help\""));
  t.Resize(32, 100);
  ASSERT_TRUE(FileHolds(cast, "\"r\", \"100x32\""));
  // Centred again, from column 11 of the 100: the banner and, written last, the key hints.
  ASSERT_TRUE(t.WaitFor([&] {
    int top = 0;
    for (int row = 1; row <= t.rows() && top == 0; ++row) {
      if (e2e::Text(t, row, 11, 16) == "\u2591\u2591\u2591  QUILLSTREAM") top = row;
    }
    return top != 0 && top + 24 <= t.rows() && e2e::Text(t, top + 24, 11, 7) == "\u2591\u2591\u2591  \u2191\u2193";
  })) << t.ScreenText();
  // The screen the program leaves: it waits at the help page, painted whole at the new size.
  std::vector<e2e::Cell> last;
  for (int r = 0; r < t.rows(); ++r) {
    for (int c = 0; c < t.cols(); ++c) last.push_back(t.CellAt(r, c));
  }
  t.Signal(SIGTERM);
  const std::optional<int> status = t.WaitExit(10000);
  ASSERT_TRUE(status.has_value());

  const std::string text = Slurp(cast);
  const Cast parsed = Parse(text);
  EXPECT_EQ(parsed.header["version"], 2);
  EXPECT_EQ(parsed.header["width"], 90);
  EXPECT_EQ(parsed.header["height"], 30);
  EXPECT_TRUE(parsed.header["timestamp"].is_number_integer());
  EXPECT_EQ(parsed.header["env"]["TERM"], "xterm-256color");
  // The PC's colours in the terminal's numbering: ANSI 1 is the PC's red, 4 its blue.
  EXPECT_EQ(parsed.header["theme"]["palette"].get<std::string>().substr(0, 32), "#000000:#aa0000:#00aa00:#aa5500:");
  double previous = 0;
  std::vector<std::string> markers;
  for (const json& e : parsed.events) {
    EXPECT_GE(e[0].get<double>(), previous);
    previous = e[0].get<double>();
    if (e[1] == "m") markers.push_back(e[2]);
  }
  EXPECT_EQ(markers, (std::vector<std::string>{"General", "Version", "General", "General help"}));

  // asciinema reads it, and what it gives is the byte stream the terminal got.
  const std::string catted = AsciinemaCat(cast, dir);
  EXPECT_EQ(catted, parsed.output);
  EXPECT_NE(t.Received().find(parsed.output), std::string::npos);
  // The side channel stays out of the terminal's bytes.
  EXPECT_EQ(t.Received().find("\"kind\""), std::string::npos);
  EXPECT_EQ(Slurp(events).substr(0, 8), "{\"v\":1}\n");
  EXPECT_NE(Slurp(events).find(R"({"t":"page","kind":"help","name":"General help","text":["GENERAL INFORMATION",)"), std::string::npos);

  // Its last frame, rendered, is the screen the program left.
  const std::vector<e2e::Cell> replayed = e2e::ReplayScreen(parsed.output, 32, 100);
  ASSERT_EQ(replayed.size(), last.size());
  int differing = 0;
  for (std::size_t i = 0; i < last.size(); ++i) differing += e2e::LookSame(replayed[i], last[i]) ? 0 : 1;
  EXPECT_EQ(differing, 0);

  // Each marker stands where its page is on the screen.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"General", "QUILLSTREAM is an on-line information and shopping"},
      {"Version", "LANTERN version 1.0, the guided tour"},
      {"General", "QUILLSTREAM is an on-line information and shopping"},
      {"General help", "Shopping and Savings"}};
  e2e::Emulator screen(30, 90);
  std::size_t page = 0;
  for (const json& e : parsed.events) {
    if (e[1] == "o") screen.Write(e[2].get<std::string>());
    if (e[1] == "r") break;
    if (e[1] != "m") continue;
    ASSERT_LT(page, pages.size());
    EXPECT_EQ(e[2], pages[page].first);
    std::string rows;
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 90; ++c) rows += screen.CellAt(r, c).text;
      rows += '\n';
    }
    EXPECT_NE(rows.find(pages[page].second), std::string::npos) << e[2] << "\n" << rows;
    ++page;
  }
  EXPECT_EQ(page, pages.size());
}

TEST_F(Recording, ACastCutAnywhereIsValidUpToItsLastWholeLine) {
  const fs::path cast = dir / "cut.cast";
  e2e::Launch launch;
  launch.args = {LANTERN_BINARY, "--record", cast.string()};
  e2e::PtyTerminal t(launch);
  ASSERT_TRUE(t.WaitForText("Welcome to LANTERN", 10000));
  t.Send("\r");
  ASSERT_TRUE(t.WaitForText("QUILLSTREAM is an on-line information and shopping"));
  t.Send("\x1b[B\x1b[B\x1b[B");
  ASSERT_TRUE(t.WaitForText("Much of what you pay in a store"));
  t.Send("\x1b");
  ASSERT_TRUE(t.WaitExit(10000).has_value());
  const std::string text = Slurp(cast);
  const std::string whole = Parse(text).output;
  ASSERT_GT(text.size(), 1000u);

  std::mt19937 random(20250125);
  std::uniform_int_distribution<std::size_t> anywhere(1, text.size() - 1);
  for (int round = 0; round < 40; ++round) {
    const std::size_t cut = anywhere(random);
    const std::string kept = text.substr(0, text.rfind('\n', cut - 1) + 1);
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    // Every whole line before the cut is still JSON; the rest is the cut line's start.
    Cast parsed;
    ASSERT_NO_THROW(parsed = Parse(kept.empty() ? text.substr(0, text.find('\n')) : kept));
    EXPECT_EQ(whole.compare(0, parsed.output.size(), parsed.output), 0);
    if (round < 4 && !kept.empty()) {
      const fs::path part = dir / "part.cast";
      std::ofstream(part, std::ios::binary) << kept;
      EXPECT_EQ(AsciinemaCat(part, dir), parsed.output);
    }
  }
}

TEST_F(Recording, TheProgramGoesOnWhenTheSideChannelsReaderHasGone) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  e2e::Launch launch;
  launch.args = {LANTERN_BINARY};
  launch.env["LANTERN_EVENTS_FD"] = std::to_string(pipeFds[1]);
  e2e::PtyTerminal t(launch);
  close(pipeFds[1]);
  ASSERT_TRUE(t.WaitForText("Welcome to LANTERN", 10000));
  t.Send("\r");
  ASSERT_TRUE(t.WaitForText("QUILLSTREAM is an on-line information and shopping"));
  t.Send("\x1b");
  const std::optional<int> status = t.WaitExit(10000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(Recording, WhatCannotBeOpenedIsSaidBeforeTheTerminalIsTaken) {
  for (const auto& [env, args, words] :
       std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"", {LANTERN_BINARY, "--record", (dir / "missing" / "x.cast").string()}, "cannot write the recording"},
           {"77", {LANTERN_BINARY}, "LANTERN_EVENTS_FD is '77', not an open descriptor"}}) {
    e2e::Launch launch;
    launch.args = args;
    if (!env.empty()) launch.env["LANTERN_EVENTS_FD"] = env;
    e2e::PtyTerminal t(launch);
    const std::optional<int> status = t.WaitExit(10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(t.Received().find(words), std::string::npos) << t.Received();
    EXPECT_FALSE(t.AltScreen());
  }
}

}  // namespace
