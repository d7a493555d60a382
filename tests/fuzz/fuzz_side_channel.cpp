// libFuzzer: the server's reading of a session program's side-channel lines, which come from
// a process the server does not trust. Every input gives no message, or one page or focus
// message without raw control bytes that reads back as itself: its texts were escaped right.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "serve/announcements.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& message) {
  std::fprintf(stderr, "side channel invariant broken: %s\n  %s\n", what, message.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> message = serve::ControlMessage(line);
  if (!message) return 0;
  for (const char c : *message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Broken("raw control byte", *message);
  }
  // {"page":{...}} or {"focus":{...}}: its inner object, told as a line of its type, is read
  // as the same message.
  std::string type;
  for (const char* t : {"page", "focus"}) {
    if (message->rfind("{\"" + std::string(t) + "\":{", 0) == 0) type = t;
  }
  if (type.empty() || message->size() < type.size() + 7 || message->compare(message->size() - 2, 2, "}}") != 0) {
    Broken("not one page or focus object", *message);
  }
  const std::string inner = message->substr(type.size() + 4, message->size() - type.size() - 5);
  const std::string again = "{\"t\":\"" + type + "\"," + inner.substr(1);
  const std::optional<std::string> reread = serve::ControlMessage(again);
  if (!reread || *reread != *message) Broken("does not read back as itself", *message);
  return 0;
}
