// The side channel as the presentation speaks it: the pages it paints and where the focus is,
// heard once a frame, from the program's own knowledge (the topic table, the menu's choices,
// the form's fields), and written as the JSON lines docs/side-channel.md describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "pc/headless/headless_host.h"
#include "pc/side_channel.h"
#include "tests/support/boot.h"

namespace {

struct Listener final : pc::EventListener {
  std::vector<std::string> lines;
  void Heard(const pc::ProgramEvent& event) override { lines.push_back(pc::EventJson(event)); }
};

std::vector<std::string> Walk(const std::vector<std::string>& keys) {
  auto rig = testing_support::BootMachine();
  Listener heard;
  rig->machine->listener = &heard;
  for (const std::string& key : keys) {
    if (key.rfind("text:", 0) == 0) {
      rig->host.Text(key.substr(5));
    } else {
      EXPECT_TRUE(rig->host.KeyByName(key)) << key;
    }
    // Each key on a frame of its own.
    rig->host.Pause(200);
  }
  try {
    app::RunPresentation();
  } catch (const pc::headless::ScriptExhausted&) {
  } catch (const pc::ProcessExit&) {
  }
  return heard.lines;
}

TEST(SideChannel, PagesAndFocusAsTheUserGoes) {
  const std::vector<std::string> lines =
      Walk({"Enter", "Down", "Up", "F1", "F2", "text:W", "text:6", "Enter", "PgDn", "Enter", "Enter"});
  const std::vector<std::string> expected = {
      R"({"t":"page","kind":"title","name":"Title"})",
      R"({"t":"page","kind":"topic","name":"General"})",
      R"({"t":"focus","kind":"menu","name":"General","index":1,"count":14,"row":3,"col":4})",
      R"({"t":"page","kind":"topic","name":"Version"})",
      R"({"t":"focus","kind":"menu","name":"Version","index":2,"count":14,"row":4,"col":4})",
      R"({"t":"page","kind":"topic","name":"General"})",
      R"({"t":"focus","kind":"menu","name":"General","index":1,"count":14,"row":3,"col":4})",
      // F1: the topic's page and then its help page in one frame: the help page is what shows.
      // The focus has not moved, so it is not told again.
      R"({"t":"page","kind":"help","name":"General help"})",
      // F2 paints the topic's page again.
      R"({"t":"page","kind":"topic","name":"General"})",
      R"({"t":"page","kind":"form","name":"What-if?"})",
      R"({"t":"focus","kind":"field","name":"Number of first level subscribers you enroll:","index":1,"count":6,"value":"0","row":6,"col":67})",
      R"({"t":"focus","kind":"field","name":"2nd levels:","index":2,"count":6,"value":"0","row":12,"col":33})",
      R"({"t":"page","kind":"results","name":"What-if? results"})",
      R"({"t":"page","kind":"narrative","name":"What-if? narrative"})",
      R"({"t":"page","kind":"notes","name":"What-if? notes"})",
      R"({"t":"focus","kind":"menu","name":"What-if?","index":8,"count":14,"row":10,"col":4})",
  };
  EXPECT_EQ(lines, expected);
}

TEST(SideChannel, TheRangePanelAndTheExplanationAreTheirOwnPages) {
  const std::vector<std::string> beyond = Walk({"Enter", "text:W6\r28\r28\r28\r28\r28\r", "Enter"});
  const auto has = [&](const char* line) { return std::find(beyond.begin(), beyond.end(), line) != beyond.end(); };
  EXPECT_TRUE(has(R"({"t":"page","kind":"range","name":"What-if? beyond the range"})"));
  EXPECT_TRUE(has(R"({"t":"page","kind":"explanation","name":"What-if? explanation"})"));
}

TEST(SideChannel, NobodyListeningKeepsNothing) {
  auto rig = testing_support::BootMachine();
  pc::AnnouncePage("topic", "General");
  Listener heard;
  rig->machine->listener = &heard;
  rig->machine->Present();
  EXPECT_TRUE(heard.lines.empty());
}

TEST(SideChannel, TextsAreUtf8AndEscaped) {
  auto rig = testing_support::BootMachine();
  Listener heard;
  rig->machine->listener = &heard;
  // Code page 437's 0x82 is e acute; blanks around a text are not part of it.
  pc::AnnounceMenuFocus("  Caf\x82 \"1\"\\  ", 3, 4, 5, 6);
  rig->machine->Present();
  ASSERT_EQ(heard.lines.size(), 1u);
  EXPECT_EQ(heard.lines[0], "{\"t\":\"focus\",\"kind\":\"menu\",\"name\":\"Caf\xC3\xA9 \\\"1\\\"\\\\\",\"index\":3,"
                            "\"count\":4,\"row\":5,\"col\":6}");
  EXPECT_EQ(pc::JsonEscape(std::string("a\x1b\n", 3)), "a\\u001b\\u000a");
}

}  // namespace
