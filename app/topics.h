// The hooks that make the main menu a presentation: the page of the highlighted topic, the
// second pages behind F1, and the tidy-up after a choice.
#pragma once

namespace app {

// The menu's highlight hook: the highlighted topic's page and its key hint.
void PreviewTopic();
// The menu's hot-key hook: F1 shows the help page of General, Marketing and Real Estate.
void HelpHotKey();
// After a topic was chosen: the arrows hint and the item list, which also clears the bar.
void RestoreMenuPanel();
// "What-if?" chosen from the menu.
void RunWhatIf();

}  // namespace app
