#include "pc/side_channel.h"

#include <cstdio>

#include "pc/codepage437.h"
#include "pc/machine.h"

namespace pc {
namespace {

std::string Utf8(std::string_view cp437) {
  std::size_t first = cp437.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = cp437.find_last_not_of(' ');
  std::string text;
  for (char c : cp437.substr(first, last - first + 1)) text += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return text;
}

void Announce(ProgramEvent event) {
  if (SideChannelOpen()) M().Announce(std::move(event));
}

}  // namespace

bool SideChannelOpen() { return HaveMachine() && M().listener != nullptr; }

void AnnouncePage(std::string_view kind, std::string_view name) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Page;
  e.kind = kind;
  e.name = Utf8(name);
  Announce(std::move(e));
}

void AnnounceMenuFocus(std::string_view item, int index, int count, int row, int col) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Focus;
  e.kind = "menu";
  e.name = Utf8(item);
  e.index = index;
  e.count = count;
  e.row = row;
  e.col = col;
  Announce(std::move(e));
}

void AnnounceFieldFocus(std::string_view label, int index, int count, std::string_view value, int row, int col) {
  ProgramEvent e;
  e.type = ProgramEvent::Type::Focus;
  e.kind = "field";
  e.name = Utf8(label);
  e.index = index;
  e.count = count;
  e.value = Utf8(value);
  e.row = row;
  e.col = col;
  Announce(std::move(e));
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EventJson(const ProgramEvent& e) {
  const auto text = [](std::string_view key, std::string_view value) {
    return ",\"" + std::string(key) + "\":\"" + JsonEscape(value) + "\"";
  };
  const auto number = [](std::string_view key, int value) {
    return ",\"" + std::string(key) + "\":" + std::to_string(value);
  };
  if (e.type == ProgramEvent::Type::Page) return "{\"t\":\"page\"" + text("kind", e.kind) + text("name", e.name) + "}";
  std::string line = "{\"t\":\"focus\"" + text("kind", e.kind) + text("name", e.name) + number("index", e.index) +
                     number("count", e.count);
  if (e.kind == "field") line += text("value", e.value);
  return line + number("row", e.row) + number("col", e.col) + "}";
}

}  // namespace pc
