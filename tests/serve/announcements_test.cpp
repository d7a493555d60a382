// The program's side-channel lines as the page's text messages: copied member by member, so
// that nothing the program writes reaches the page as anything but strings and numbers.
#include "serve/announcements.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using serve::ControlMessage;

TEST(Announcements, LinesBecomeThePagesMessages) {
  struct Case {
    const char* line;
    const char* message;  // none: nullptr
  };
  const Case cases[] = {
      {R"({"t":"page","kind":"topic","name":"General","text":["GENERAL INFORMATION","\u25ba Shop"],"hint":"Press \u2191\u2193 or F1"})",
       "{\"page\":{\"kind\":\"topic\",\"name\":\"General\",\"text\":[\"GENERAL INFORMATION\",\"\xE2\x96\xBA Shop\"],"
       "\"hint\":\"Press \xE2\x86\x91\xE2\x86\x93 or F1\"}}"},
      {R"({"t":"page","kind":"title","name":"Title"})", R"({"page":{"kind":"title","name":"Title"}})"},
      {R"({"t":"focus","kind":"menu","name":"Commissions","index":7,"count":14,"row":9,"col":4})",
       R"({"focus":{"kind":"menu","name":"Commissions","index":7,"count":14,"row":9,"col":4}})"},
      {R"( { "t" : "focus", "kind":"field","name":"Average on level 3","index":3,"count":6,"value":"2","row":14,"col":33,"new":"skipped"} )",
       R"({"focus":{"kind":"field","name":"Average on level 3","index":3,"count":6,"row":14,"col":33,"value":"2"}})"},
      // Escapes are read and written again; a quote in a text stays in the text.
      {R"({"t":"page","kind":"x","name":"a\"}, {\"evil\":1\\\/\ud83d\ude00"})",
       "{\"page\":{\"kind\":\"x\",\"name\":\"a\\\"}, {\\\"evil\\\":1\\\\/\xF0\x9F\x98\x80\"}}"},
      {R"({"v":1})", nullptr},
      {R"({"t":"marker","kind":"x","name":"y"})", nullptr},
      {R"({"t":"focus","kind":"menu","name":"G","index":1,"count":14,"row":3})", nullptr},          // no col
      {R"({"t":"focus","kind":"menu","name":"G","index":"1","count":14,"row":3,"col":4})", nullptr},  // a text
      {R"({"t":"focus","kind":"menu","name":"G","index":12345678901,"count":1,"row":1,"col":1})", nullptr},
      {R"({"t":"page","kind":"topic","name":"G","text":"not a list"})", nullptr},
      {R"({"t":"page","kind":"topic","name":"G","text":[1]})", nullptr},
      {R"({"t":"page","kind":"topic","name":"G"} trailing)", nullptr},
      {R"({"t":"page","kind":"topic","name":"G)", nullptr},
      {R"({"t":"page","kind":"topic","name":"\ude00"})", nullptr},  // half a pair
      {"{\"t\":\"page\",\"kind\":\"topic\",\"name\":\"a\x01\"}", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto message = ControlMessage(c.line);
    if (c.message == nullptr) {
      EXPECT_FALSE(message.has_value()) << c.line << " gave " << *message;
    } else {
      ASSERT_TRUE(message.has_value()) << c.line;
      EXPECT_EQ(*message, c.message) << c.line;
    }
  }
}

}  // namespace
