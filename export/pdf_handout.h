// The handout as a PDF (handout.pdf), written by libharu: one screen to a landscape A4 page,
// centred with white margins, drawn as a picture three times the 640 x 400 one (about 185
// dots an inch on the page), with the screen's 25 lines laid over it as invisible text in
// the cells' places, so the PDF can be searched and its text copied. An outline names every
// page by its caption. No dates, so the same tour gives the same bytes.
//
// libharu is loaded when the handout is made, not at the program's start: the presentation in
// a terminal maps none of it.
#pragma once

#include <string>
#include <vector>

#include "export/tour.h"

namespace exporter {

// A4 landscape, in points.
inline constexpr double kPdfPageWidth = 841.89;
inline constexpr double kPdfPageHeight = 595.28;
inline constexpr int kPdfPictureScale = 3;

// The PDF file; false with the reason (libharu missing, or its error).
bool HandoutPdf(const std::vector<Page>& pages, std::string& pdf, std::string& error);

// The text layer's characters of a row: code page 437 as the PDF's standard Latin text
// encoding has them; the line, block and shade characters, arrows and the rest it lacks as
// blanks.
std::string PdfRowText(const Screen& screen, int row);

}  // namespace exporter
