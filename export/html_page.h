// The screens as web pages: one page per stop, an index of thumbnails, and a handout with the
// whole tour that prints one screen to a page. Every page is whole in itself (its styles
// inline), so a single file can be sent on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/tour.h"

namespace exporter {

// The screen as an element: <div class="screen"> holding a <div class="r"> per row, whose
// spans carry the colours as classes: fN foreground, bN background, k blinking.
std::string ScreenHtml(const Screen& screen);

// The page of pages[index], with links to its neighbours and the index.
std::string PageHtml(const std::vector<Page>& pages, std::size_t index);
// The index; with the tour's recording (tour.cast's text), a player of it above the thumbnails, with a
// link to every stop's marker. The player (asciinema-player.js and .css) and the screen font
// (screen-font.ttf) are files beside it.
std::string IndexHtml(const std::vector<Page>& pages, std::string_view cast = {});
std::string HandoutHtml(const std::vector<Page>& pages);

// Text with &, <, > and " escaped.
std::string EscapeHtml(std::string_view text);

}  // namespace exporter
