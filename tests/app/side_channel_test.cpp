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
  std::vector<pc::ProgramEvent> events;
  void Heard(const pc::ProgramEvent& event) override {
    lines.push_back(pc::EventJson(event));
    events.push_back(event);
  }
};

// The lines without the pages' texts, which the walk's own test reads.
std::string Short(std::string line) {
  if (const std::size_t text = line.find(",\"text\":["); text != std::string::npos) {
    line.erase(text, line.size() - 1 - text);
  }
  return line;
}

std::vector<std::string> Walk(const std::vector<std::string>& keys, std::vector<pc::ProgramEvent>* events = nullptr) {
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
  if (events != nullptr) *events = heard.events;
  std::vector<std::string> lines;
  for (const std::string& line : heard.lines) lines.push_back(Short(line));
  return lines;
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
      R"({"t":"focus","kind":"field","name":"First level subscribers you enroll","index":1,"count":6,"value":"0","row":6,"col":67})",
      R"({"t":"focus","kind":"field","name":"Average on level 2","index":2,"count":6,"value":"0","row":12,"col":33})",
      R"({"t":"page","kind":"results","name":"What-if? results"})",
      R"({"t":"page","kind":"narrative","name":"What-if? narrative"})",
      R"({"t":"page","kind":"notes","name":"What-if? notes"})",
      R"({"t":"focus","kind":"menu","name":"What-if?","index":8,"count":14,"row":10,"col":4})",
  };
  EXPECT_EQ(lines, expected);
}

// A page's text is what the frame shows in its rectangle, read once the hint beside it has
// been painted too; the range panel's words are its own, not the form's under it.
TEST(SideChannel, APageSaysItsTextAndItsHint) {
  std::vector<pc::ProgramEvent> events;
  Walk({"Enter", "F1", "text:W6\r28\r28\r28\r28\r28\r"}, &events);
  const auto page = [&](const char* kind) {
    const auto it = std::find_if(events.begin(), events.end(), [&](const pc::ProgramEvent& e) { return e.kind == kind; });
    return it == events.end() ? pc::ProgramEvent{} : *it;
  };
  const pc::ProgramEvent general = page("topic");
  ASSERT_FALSE(general.text.empty());
  EXPECT_EQ(general.text.front(), "GENERAL INFORMATION");
  EXPECT_NE(std::find(general.text.begin(), general.text.end(), "Press F1 for more."), general.text.end());
  EXPECT_EQ(general.hint, "Press \u2191\u2193 or F1");
  EXPECT_EQ(Short(pc::EventJson(general)), R"({"t":"page","kind":"topic","name":"General"})");
  EXPECT_NE(pc::EventJson(general).find(R"(,"text":["GENERAL INFORMATION",")"), std::string::npos);

  const pc::ProgramEvent help = page("help");
  ASSERT_FALSE(help.text.empty());
  EXPECT_EQ(help.text.front(), "GENERAL INFORMATION");
  EXPECT_EQ(help.hint, "\u2191\u2193");
  // Its two columns one after the other, each as a reader reads it.
  const auto at = [&](const char* line) {
    return std::find(help.text.begin(), help.text.end(), line) - help.text.begin();
  };
  ASSERT_GE(help.text.size(), 2u);
  EXPECT_EQ(help.text[1], "Shopping and Savings");
  EXPECT_LT(at("\u25ba Thousands of products"), at("shown in full color"));
  EXPECT_LT(at("shown in full color"), at("Information and Services"));
  EXPECT_LT(at("Information and Services"), at("financial reports"));
  EXPECT_LT(at("financial reports"), static_cast<std::ptrdiff_t>(help.text.size()));

  const pc::ProgramEvent range = page("range");
  const std::vector<std::string> words = {"Parameters exceed the nine", "digit output range of this", "calculator."};
  for (const std::string& line : words) {
    EXPECT_NE(std::find_if(range.text.begin(), range.text.end(),
                           [&](const std::string& t) { return t.find(line) != std::string::npos; }),
              range.text.end())
        << line;
  }
  EXPECT_EQ(range.hint, "\u2022 Press any key.");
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
