// The program's side channel: what it says it shows, for whoever asked for it (a server that
// speaks the screen to a screen reader, a recorder that marks its pages), never mixed into
// the screen's bytes. The units above the model announce a page they have painted and where
// the user's focus is; the machine hands the events to its listener after the next present,
// so each arrives with the frame that shows it, and of those made before one frame only the
// last page and the last focus, which are what that frame shows. Without a listener nothing
// is kept. docs/side-channel.md describes the lines the hosts write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct ProgramEvent {
  enum class Type : uint8_t { Page, Focus };
  Type type = Type::Page;
  // Page: title, topic, help, form, results, range, narrative, explanation, notes.
  // Focus: menu (a menu's highlighted item), field (the field being edited).
  std::string kind;
  std::string name;      // page: its name; focus: the item's text or the field's label (UTF-8)
  int index = 0;         // focus: its place among count, from 1
  int count = 0;
  std::string value;     // field: its value as shown (UTF-8)
  int row = 0, col = 0;  // focus: its first cell, from 1
  // Page: the rectangle it fills (rows and columns from 1; none when top is 0), and what the
  // frame shows there and on the key-hint row, read from the screen when the frame has gone.
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::string> text;  // the rectangle's rows, blanks around them and empty rows dropped
  std::string hint;               // row 25, blanks and shade around it dropped
  friend bool operator==(const ProgramEvent&, const ProgramEvent&) = default;
};

class EventListener {
 public:
  virtual void Heard(const ProgramEvent& event) = 0;

 protected:
  ~EventListener() = default;
};

// Someone listens: a unit may skip the work of an announcement when nobody does.
bool SideChannelOpen();
// The units' announcements, texts in code page 437 (blanks around them are dropped).
struct PageArea {
  int top = 0, left = 0, bottom = 0, right = 0;
};
void AnnouncePage(std::string_view kind, std::string_view name, PageArea area = {});
void AnnounceMenuFocus(std::string_view item, int index, int count, int row, int col);
// The field's name is the one the form gave it (NameFields), else its label.
void AnnounceFieldFocus(std::string_view label, int index, int count, std::string_view value, int row, int col);

// A form's names for its fields, by their place from 1, while it reads them; the names must
// outlive the READ (static text). An empty span takes them away.
void NameFields(std::span<const std::string_view> names);

// Fills a page event's text and hint from the screen's cells (two bytes each, 80 a row).
void ReadPageText(ProgramEvent& page, const uint8_t* screen, int rows);

// The channel's lines: the first one, which says its version, and an event's (no newline).
inline constexpr std::string_view kSideChannelHello = "{\"v\":1}";
std::string EventJson(const ProgramEvent& event);
// A JSON string's text: quotes, backslashes and controls escaped; the rest as it is (UTF-8).
std::string JsonEscape(std::string_view text);

}  // namespace pc
