/*
 * Joins the screen's rows from top to bottom, each ended by a newline, the last included.
 */
#include "export/text_page.h"

namespace exporter {

std::string ScreenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += screen.RowUtf8(row) + "\n";
  return text;
}

}  // namespace exporter
