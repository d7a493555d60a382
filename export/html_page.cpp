/*
 * Builds the export's web pages as strings; writing them to disk is left to the caller. Head opens
 * a document with the shared style sheet and kTail closes it, and each page function puts its
 * content between the two. ScreenHtml draws a text screen as coloured spans whose class names are
 * defined in Style, so the two have to change together. Text that comes from pages passes through
 * EscapeHtml once on its way into the markup.
 */
#include "export/html_page.h"

#include <cstdio>

#include "export/look.h"
#include "pc/codepage437.h"

namespace exporter {
namespace {

// The buffer holds exactly the hash sign, six digits and the closing zero, which is enough while
// each component is at most 255. For example, 170, 85, 0 gives "#aa5500".
std::string Hex(const Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// The cells' look. Spans are inline blocks of the row's full height so that backgrounds meet
// from row to row; the font stack holds fonts with the box-drawing and block characters.
std::string Style() {
  // The result is embedded in each page's head, so a page needs no separate style sheet for its
  // screens.
  std::string css =
      ":root{color-scheme:dark}\n"
      "body{margin:0;padding:1.5rem;background:#202020;color:#ddd;font:15px/1.45 system-ui,sans-serif}\n"
      "a{color:#8cf}\n"
      "h1,h2{font-size:1.1rem;font-weight:600;margin:0 0 .6rem}\n"
      ".screen{display:inline-block;vertical-align:top;background:#000;color:#aaa;"
      "font-family:\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,\"Liberation Mono\",Menlo,\"Courier New\",monospace;"
      "font-size:min(16px,calc((100vw - 3rem) / 48.5));line-height:1.16}\n"
      ".screen .r{display:block;height:1.16em}\n"
      ".screen span{display:inline-block;vertical-align:top;height:1.16em;white-space:pre}\n"
      "nav{margin:.8rem 0}\n"
      ".thumbs{display:flex;flex-wrap:wrap;gap:1.2rem;list-style:none;margin:1rem 0;padding:0}\n"
      ".thumbs li{width:320px}\n"
      ".thumbs img{display:block;width:320px;height:200px;border:1px solid #444}\n"
      ".page{margin:0 0 2rem}\n";
  // Makes one text class and one background class for each palette entry, such as f7 and b1.
  // ScreenHtml builds the same names from the colour numbers of a cell.
  for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
    css += ".f" + std::to_string(i) + "{color:" + Hex(kVgaPalette[i]) + "}";
    css += ".b" + std::to_string(i) + "{background:" + Hex(kVgaPalette[i]) + "}\n";
  }
  // A PC blinks its characters about twice a second, the background staying put.
  css +=
      ".k{animation:blink .53s step-end infinite}\n"
      "@keyframes blink{50%{color:transparent}}\n"
      "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n"
      // Printed: white paper with white margins (the dark scheme's canvas would fill them),
      // each screen as wide as A4 and Letter allow, centred on its own sheet.
      "@page{size:landscape;margin:12mm}\n"
      "@media print{\n"
      ":root{color-scheme:light}\n"
      "html,body{background:#fff;color:#000;padding:0;margin:0}\n"
      "nav,.intro,.player{display:none}\n"
      ".k{animation:none}\n"
      ".screen{font-size:14.5pt;-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
      ".page{margin:0;height:100vh;box-sizing:border-box;display:flex;flex-direction:column;"
      "align-items:center;justify-content:center;break-inside:avoid;break-after:page}\n"
      ".page h2{align-self:stretch;text-align:center}\n"
      ".page:last-child{break-after:auto}\n"
      "}\n";
  return css;
}

// Escapes the title itself, so callers pass plain text; an already escaped title would show its
// entities. The body is left open for the caller to fill and to end with kTail.
std::string Head(std::string_view title, bool player = false) {
  std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                     EscapeHtml(title) + "</title>\n<style>\n" + Style() + "</style>\n";
  // The player's own styles, and the screen font it draws with, as the serve page names it.
  if (player) {
    // The font family name here has to match the one PlayerHtml gives to the player, and both
    // linked files are expected in the same folder as the page.
    head += "<link rel=\"stylesheet\" href=\"asciinema-player.css\">\n<style>\n"
            "@font-face{font-family:\"Lantern PC\";src:url(\"screen-font.ttf\") format(\"truetype\");font-display:block}\n"
            ".player{max-width:960px;margin:2rem 0}\n"
            ".stops{columns:3 14rem;margin:1rem 0;padding-left:1.5rem}\n"
            ".stops button{font:inherit;color:#8cf;background:none;border:0;padding:0;cursor:pointer;text-align:left}\n"
            "</style>\n";
  }
  return head + "</head>\n<body>\n";
}

const char* const kTail = "</body>\n</html>\n";

// "02 General"
std::string Caption(const Page& page) {
  // Takes the part of the file name before the first dash: "02-general" gives "02". Without a
  // dash, find returns npos and the whole name is used. The result is already escaped and goes
  // into markup as it is.
  return EscapeHtml(page.file.substr(0, page.file.find('-'))) + " " + EscapeHtml(page.title);
}

}  // namespace

// Goes through the text once and never looks at its own output, so the ampersand of an inserted
// entity is not escaped again. The single quote is left alone, which means that attribute values
// built with this must stand in double quotes.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Bytes of multi-byte UTF-8 characters come through here unchanged, as none of them can
      // equal one of the four ASCII characters above.
      default: out += c;
    }
  }
  return out;
}

// Joins neighbouring cells of the same look into one span to keep the markup small. A row in a
// single colour becomes one span of kCols characters, and a row whose colour changes once becomes
// two.
std::string ScreenHtml(const Screen& screen) {
  std::string html = "<div class=\"screen\">";
  for (int row = 1; row <= kRows; ++row) {
    html += "<div class=\"r\">";
    int col = 1;
    while (col <= kCols) {
      const CellColors look = ColorsOf(screen.Attr(row, col), screen.blink);
      html += "<span class=\"f" + std::to_string(look.fg) + " b" + std::to_string(look.bg) + (look.blinks ? " k" : "") + "\">";
      // Starts again at the cell that set look, which always matches itself. Each span therefore
      // takes at least one cell, and the outer loop is sure to move on.
      for (; col <= kCols; ++col) {
        const CellColors next = ColorsOf(screen.Attr(row, col), screen.blink);
        // Compares the resulting colours and not the raw attributes, so two attributes that look
        // the same on this screen share a span.
        if (next.fg != look.fg || next.bg != look.bg || next.blinks != look.blinks) break;
        // The character is converted to UTF-8 first and escaped afterwards, so a "<" on the screen
        // arrives as an entity.
        html += EscapeHtml(pc::EncodeUtf8(pc::Cp437ToUnicode(screen.Char(row, col))));
      }
      html += "</span>";
    }
    html += "</div>\n";
  }
  html += "</div>\n";
  return html;
}

// The index must be within pages, as it is used without a check. The neighbours' names are needed
// for the links, which is why the whole list is passed and not just one page.
std::string PageHtml(const std::vector<Page>& pages, std::size_t index) {
  const Page& page = pages[index];
  // The title is built from the raw file number and page title because Head does the escaping.
  // Using Caption here would escape them twice.
  std::string html = Head("Lantern: " + page.file.substr(0, 2) + " " + page.title);
  html += "<main>\n<h1>" + Caption(page) + "</h1>\n" + ScreenHtml(page.screen) + "<nav>";
  if (index > 0) {
    html += "<a rel=\"prev\" href=\"" + EscapeHtml(pages[index - 1].file) + ".html\">&larr; " + Caption(pages[index - 1]) + "</a> &middot; ";
  }
  html += "<a href=\"index.html\">All screens</a>";
  // Adding to index, not subtracting from size, keeps the unsigned comparison from wrapping. The
  // last page gets no next link, and a lone page gets only the link to all screens.
  if (index + 1 < pages.size()) {
    html += " &middot; <a rel=\"next\" href=\"" + EscapeHtml(pages[index + 1].file) + ".html\">" + Caption(pages[index + 1]) + " &rarr;</a>";
  }
  html += "</nav>\n</main>\n";
  return html + kTail;
}

std::string PlayerHtml(const std::vector<Page>& pages, std::string_view cast) {
  // The recording inline, so the page plays it from the folder (a browser fetches no file
  // from a file: address); "</" cannot end the element early, as "<\/" in JSON it is the same.
  std::string data;
  data.reserve(cast.size());
  for (std::size_t i = 0; i < cast.size(); ++i) {
    data += cast[i];
    // The backslash goes in right after the "<", and the next turn copies the slash, so
    // "</script>" in the recording becomes "<\/script>".
    if (cast[i] == '<' && i + 1 < cast.size() && cast[i + 1] == '/') data += '\\';
  }
  std::string html =
      "<section class=\"player\">\n<h2>The tour as it plays (<a href=\"tour.cast\">tour.cast</a>)</h2>\n"
      "<div id=\"tour\"></div>\n<ol class=\"stops\">\n";
  // Each button carries its page's position, counted from 0, and the click handler seeks to the
  // marker of that number. The recording's markers therefore have to follow the order of pages.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    html += "<li><button type=\"button\" data-marker=\"" + std::to_string(i) + "\">" + EscapeHtml(pages[i].title) +
            "</button></li>\n";
  }
  // A browser does not run a script element of this type, so it serves as a container for the
  // recording. trimStart removes the line break written after its opening tag. The player's script
  // must come before the inline one, which uses AsciinemaPlayer as soon as it runs.
  html +=
      "</ol>\n<script type=\"application/x-asciicast\" id=\"tour-cast\">\n" + data +
      "</script>\n<script src=\"asciinema-player.js\"></script>\n<script>\n"
      "const tourPlayer = AsciinemaPlayer.create({data: document.getElementById('tour-cast').textContent.trimStart()},\n"
      "  document.getElementById('tour'), {poster: 'npt:0.5', fit: 'width', terminalLineHeight: 1,\n"
      "  terminalFontFamily: '\"Lantern PC\", \"DejaVu Sans Mono\", monospace'});\n"
      "for (const stop of document.querySelectorAll('.stops button')) {\n"
      "  stop.addEventListener('click', () => tourPlayer.seek({marker: Number(stop.dataset.marker)}));\n"
      "}\n</script>\n</section>\n";
  return html;
}

// An empty cast leaves out both the player section and the style sheet and font that Head would
// add for it. The list of thumbnails is the same either way.
std::string IndexHtml(const std::vector<Page>& pages, std::string_view cast) {
  std::string html = Head("Lantern: the presentation, screen by screen", !cast.empty());
  html += "<main>\n<h1>Lantern: the presentation, screen by screen</h1>\n"
          "<p>Every stop of a tour through the presentation: the title, the fourteen topics, the three help "
          "pages and the What-if? calculator. <a href=\"handout.html\">The whole tour on one page</a>, to read "
          "or to print with one screen to a sheet.</p>\n";
  if (!cast.empty()) html += PlayerHtml(pages, cast);
  html += "<ul class=\"thumbs\">\n";
  for (const Page& page : pages) {
    // Escaped once and then used in every link of the entry. The links are relative, so the .html,
    // .png and .txt files must lie beside the index under the page's own name.
    const std::string file = EscapeHtml(page.file);
    html += "<li><a href=\"" + file + ".html\"><img src=\"" + file + ".png\" width=\"320\" height=\"200\" alt=\"" +
            EscapeHtml(page.title) + "\"></a>\n<a href=\"" + file + ".html\">" + Caption(page) +
            "</a> <small>(<a href=\"" + file + ".txt\">text</a>, <a href=\"" + file + ".png\">picture</a>)</small></li>\n";
  }
  html += "</ul>\n</main>\n";
  return html + kTail;
}

std::string HandoutHtml(const std::vector<Page>& pages) {
  std::string html = Head("Lantern: the presentation");
  html += "<main>\n<p class=\"intro\">Lantern, screen by screen. <a href=\"index.html\">All screens</a>.</p>\n";
  for (const Page& page : pages) {
    // The class "page" is what the print rules in Style use to put each section on its own sheet.
    // The id is the page's file name, so a link can lead straight to one screen.
    html += "<section class=\"page\" id=\"" + EscapeHtml(page.file) + "\">\n<h2>" + Caption(page) + "</h2>\n" +
            ScreenHtml(page.screen) + "</section>\n";
  }
  html += "</main>\n";
  return html + kTail;
}

}  // namespace exporter
