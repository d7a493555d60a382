// The hooks that make the main menu a presentation: the page of the highlighted topic, the
// second pages behind F1, and the tidy-up after a choice; and the topics they paint.
#pragma once

#include <array>
#include <cstdint>

#include "pc/side_channel.h"
#include "screen/painter.h"

namespace app {

enum class TopicKind : uint8_t {
  Page,    // a page to read; choosing it tidies the panel
  WhatIf,  // the commission calculator
  Quit,    // ends the presentation
};

// One item of the main menu and what it shows.
struct Topic {
  uint8_t letter;              // the hot letter, as the menu reports it in MenuLetter
  const char* name;            // the item's text, as the side channel names its pages
  screen::ScreenRecord page;   // painted on the panel when highlighted; What-if?: its empty form
  screen::ScreenRecord hint;   // the key hint on row 25
  screen::ScreenRecord help;   // the second page behind F1; none for most topics
  TopicKind kind;
};

// The rectangle a record paints, for the side channel to read its text from.
pc::PageArea AreaOf(screen::ScreenRecord record);

// The fourteen items in menu order: item n (MenuChoice) is entry n - 1.
extern const std::array<Topic, 14> Topics;

// The topic of a hot letter or of an item number; none for anything else.
const Topic* TopicByLetter(uint8_t letter);
const Topic* TopicByChoice(uint16_t choice);

// The menu's highlight hook: the highlighted topic's page and its key hint.
void PreviewTopic();
// The menu's hot-key hook: F1 shows the help page of General, Marketing and Real Estate.
void HelpHotKey();
// After a topic was chosen: the arrows hint and the item list, which also clears the bar.
void RestoreMenuPanel();
// "What-if?" chosen from the menu.
void RunWhatIf();

}  // namespace app
