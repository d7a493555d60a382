// The tour's stops against the program run headless by hand, and each stop's pages read back:
// the text, the HTML through a real HTML parser, the PNG through libpng, and the README's
// pictures against what the export makes now.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <png.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "app/tour_script.h"
#include "export/html_page.h"
#include "export/png_page.h"
#include "export/psf_font.h"
#include "export/text_page.h"
#include "export/tour.h"
#include "pc/codepage437.h"
#include "pc/headless/headless_host.h"
#include "pc/keys.h"

namespace {

using exporter::Page;
using exporter::Screen;

// The tour is run once, at the first call, and later calls share the same pages, so no test may
// depend on being the first. The check inside is an EXPECT because an ASSERT returns without a
// value and cannot stand in a function that returns one. A failed run is reported in the test that
// called first, and the others then work on whatever pages it left.
const std::vector<Page>& TourPages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> p;
    std::string error;
    EXPECT_TRUE(exporter::RunTour(p, error)) << error;
    return p;
  }();
  return pages;
}

// The program on a fresh machine typed at with the keys the export's walk types at the tour's
// first stops, with a pause after each stop as a person leaves one, run until it waits for more.
Screen Replay(std::size_t stops, std::string& rows) {
  // Each replay has a machine of its own, so nothing carries over from the stop compared before
  // it.
  pc::headless::Rig rig;
  rig.host.idleLimitMs = 2000;
  // Types the keys of the stops before the wanted one, not its own: 0 types nothing and leaves the
  // opening screen, 2 types the keys of stops 0 and 1.
  for (std::size_t i = 0; i < stops; ++i) {
    for (const pc::TourKey& key : pc::KeysAt(app::PresentationTour(), i, pc::TourWalk::kOnce)) {
      rig.host.Key(key.ch, key.scan);
    }
    rig.host.Pause(100);
  }
  app::UnitStartups();
  // Running out of typed keys is the expected end here. The exception leaves the presentation
  // where it was waiting, and the rig outlives it, so the screen can still be read below.
  try {
    app::RunPresentation();
  } catch (const pc::headless::ScriptExhausted&) {
  }
  Screen screen;
  rows.clear();
  for (int row = 1; row <= exporter::kRows; ++row) {
    for (int col = 1; col <= exporter::kCols; ++col) {
      // Rows and columns count from 1 and a cell takes two bytes, the character and then its
      // attribute. With 80 columns, row 3 column 4 is (2 * 80 + 3) * 2 = 326, its attribute at
      // 327.
      const auto i = static_cast<std::size_t>(((row - 1) * exporter::kCols + col - 1) * 2);
      screen.cells[i] = rig.CharAt(row, col);
      screen.cells[i + 1] = rig.AttrAt(row, col);
    }
    // A newline ends the last row too; ScreenText must do the same for the two texts to be equal.
    rows += rig.RowUtf8(row) + "\n";
  }
  screen.blink = rig.machine->BlinkEnabled();
  return screen;
}

TEST(Tour, EveryStopIsTheScreenTheProgramShowsThere) {
  const std::vector<Page>& pages = TourPages();
  // An ASSERT, since the fixed indexes below, up to 19, need these pages to be there.
  ASSERT_EQ(pages.size(), 22u);
  EXPECT_EQ(pages.front().file, "01-title");
  EXPECT_EQ(pages[1].file, "02-general");
  EXPECT_EQ(pages[14].file, "15-quit");
  EXPECT_EQ(pages[18].file, "19-calculator-results");
  EXPECT_EQ(pages.back().file, "22-calculator-notes");

  // Stops and pages are counted apart, because a stop without a title has no page. The page number
  // picks the picture, while the stop number goes to Replay, which must type the untitled stops'
  // keys as well.
  std::size_t page = 0;
  const std::vector<pc::TourStop>& stops = app::PresentationTour().stops;
  for (std::size_t stop = 0; stop < stops.size(); ++stop) {
    if (stops[stop].title.empty()) continue;
    SCOPED_TRACE(pages[page].file);
    EXPECT_EQ(pages[page].title, stops[stop].title);
    std::string rows;
    const Screen shown = Replay(stop, rows);
    EXPECT_EQ(exporter::ScreenText(pages[page].screen), rows);
    // The cells are compared after the text because they also hold the attributes: a screen with
    // the right words in the wrong colours passes the line above and fails here.
    EXPECT_TRUE(shown.cells == pages[page].screen.cells);
    EXPECT_EQ(shown.blink, pages[page].screen.blink);
    ++page;
  }
  // A few cells that say the tour is where it should be.
  const Screen& general = pages[1].screen;
  // 0x4F is white (15) on red (4), with bit 7 clear, so it is steady in either blink mode.
  for (int col = 4; col <= 17; ++col) EXPECT_EQ(general.Attr(3, col), 0x4F) << col;  // the bar on General
  auto text = [](const Screen& s, int row, int col, int width) {
    std::string t;
    for (int c = col; c < col + width; ++c) t += static_cast<char>(s.Char(row, c));
    return t;
  };
  // The leading spaces count: the nine columns 64 to 72 hold five spaces and four digits, so a
  // number that moved by one column fails.
  EXPECT_EQ(text(pages[18].screen, 17, 64, 9), "     3780");
  EXPECT_EQ(text(pages[19].screen, 22, 21, 39), "Total number in the downline:       378");
}

// A tour that does not fit the program is refused, whatever way it goes wrong.
TEST(Tour, OneThatLosesItsWayIsAnError) {
  using pc::StopKind;
  // A key is a character and a scan code. Enter and Esc are given by their character with scan 0,
  // the arrows by their scan code with character 0.
  const pc::TourKey enter{pc::keys::kEnter, 0}, esc{pc::keys::kEsc, 0}, down{0, pc::keys::scan::kDown},
      up{0, pc::keys::scan::kUp};
  // Every script below opens with this stop, which the program does pass, so each case goes wrong
  // only after it.
  const pc::TourStop title{"title", "Title", {"Welcome"}, 0, {enter}};
  const struct {
    const char* name;
    pc::TourScript script;
    const char* says;
  } cases[] = {
      {"wrong screen", {{title, {"general", "General", {"HARDWARE"}}}, 0, {esc}},
       "the tour lost its way at general: the screen does not show \"HARDWARE\""},
      {"cursor elsewhere", {{title, {"general", "General", {"GENERAL"}, 6}}, 0, {esc}},
       "the tour lost its way at general: the cursor is not on row 6"},
      {"runs out of keys", {{title}, 0, {enter}}, "the presentation went on after the tour's last key"},
      {"ends too soon",
       {{title, {"general", "General", {"GENERAL"}, 0, {esc}}, {"version", "Version", {"VERSION"}}}, 0, {esc}},
       "the presentation ended before the tour's last stop"},
  };
  // The whole message is compared, not a part of it, so a case cannot pass by failing for another
  // case's reason.
  for (const auto& c : cases) {
    std::vector<Page> pages;
    std::string error;
    EXPECT_FALSE(exporter::RunTour(c.script, pages, error)) << c.name;
    EXPECT_EQ(error, c.says) << c.name;
  }
  // A stop without a caption is passed, not pictured; where the keys of the stop before lead
  // elsewhere, the walk comes by its own.
  const pc::TourScript script = {{title,
                                  {"general", "", {"GENERAL"}, 0, {down}},
                                  {"quit", "Quit", {"Press \"Q\""}, 0, {down}, StopKind::kAside, {up}},
                                  {"version", "Version", {"VERSION"}, 0, {}, StopKind::kOnce, {down, down}}},
                                 0,
                                 {esc}};
  std::vector<Page> pages;
  std::string error;
  EXPECT_TRUE(exporter::RunTour(script, pages, error)) << error;
  // Files are numbered by picture, not by stop: general comes second in the script but has no
  // caption, so quit is 02 and version 03.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].file, "01-title");
  EXPECT_EQ(pages[1].file, "02-quit");
  EXPECT_EQ(pages[2].file, "03-version");
  EXPECT_EQ(pages[2].title, "Version");
}

// The two attribute rules the pages follow, written out here on their own.
struct Expected {
  int fg, bg;
  bool blinks;
};
Expected Look(uint8_t attr, bool blinkMode) {
  // For example 0xCF: with blinking on it is colour 15 on 4, blinking; with blinking off the same
  // bit belongs to the background, giving 15 on 12, steady.
  if (blinkMode) return {attr & 0x0F, (attr >> 4) & 0x07, (attr & 0x80) != 0};
  return {attr & 0x0F, attr >> 4, false};
}

std::string Attribute(xmlNode* node, const char* name) {
  // xmlGetProp returns a copy that the caller must free, so it is taken into a string first. An
  // attribute that is not there reads as an empty string.
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string s = v != nullptr ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Direct children only, so the spans of one row are never mixed with another's. The nodes still
// belong to the document and are valid only until it is freed.
std::vector<xmlNode*> Children(xmlNode* node, const char* tag) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(tag)) == 0) out.push_back(c);
  }
  return out;
}

// Walks the node, its later siblings and what is below them, so screens come out in document
// order, which is what lets the handout's be matched to the pages by index. The class must be
// exactly "screen", and a screen found is not searched for more inside it.
void FindScreens(xmlNode* node, std::vector<xmlNode*>& out) {
  for (xmlNode* c = node; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && Attribute(c, "class") == "screen") {
      out.push_back(c);
      continue;
    }
    FindScreens(c->children, out);
  }
}

// What a parser makes of a document: the text of every cell of every screen with the colours
// its classes give through the document's own style sheet.
struct ParsedCell {
  char32_t ch;
  std::string fg, bg;  // #rrggbb
  bool blinks;
};
using ParsedScreen = std::vector<std::vector<ParsedCell>>;

std::vector<ParsedScreen> ParseBack(const std::string& html) {
  std::vector<ParsedScreen> screens;
  // The nodes collected below point into this document, so it is freed only after the last screen
  // has been copied out.
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (doc == nullptr) {
    ADD_FAILURE() << "not parsed";
    return screens;
  }
  std::map<std::string, std::string> colour;  // "f4" -> "#aa0000"
  // Reads the style sheet out of the raw text: ".f4{color:#aa0000}" gives f4 its colour. The
  // pattern allows no spaces and no capitals in the hex digits, so a rule written any other way
  // leaves its colour empty and the cells fail to match.
  const std::regex rule(R"(\.([fb]\d+)\{(?:color|background):(#[0-9a-f]{6})\})");
  for (std::sregex_iterator it(html.begin(), html.end(), rule), end; it != end; ++it) colour[(*it)[1]] = (*it)[2];

  std::vector<xmlNode*> found;
  FindScreens(xmlDocGetRootElement(doc), found);
  for (xmlNode* s : found) {
    ParsedScreen screen;
    for (xmlNode* row : Children(s, "div")) {
      EXPECT_EQ(Attribute(row, "class"), "r");
      std::vector<ParsedCell> cells;
      // A span may hold several cells that look alike; its classes are worked out once and then
      // given to each of its characters. "f15 b4 k" is white on red, blinking.
      for (xmlNode* span : Children(row, "span")) {
        std::istringstream classes(Attribute(span, "class"));
        std::string cls, fg, bg;
        bool blinks = false;
        while (classes >> cls) {
          if (cls == "k") blinks = true;
          else if (cls[0] == 'f') fg = colour[cls];
          else if (cls[0] == 'b') bg = colour[cls];
        }
        // The content comes with its entities already resolved, so an escaped "&amp;" counts as
        // the one cell it stands for.
        xmlChar* text = xmlNodeGetContent(span);
        std::u32string chars;
        EXPECT_TRUE(pc::DecodeUtf8(reinterpret_cast<const char*>(text), chars));
        xmlFree(text);
        for (char32_t c : chars) cells.push_back({c, fg, bg, blinks});
      }
      screen.push_back(cells);
    }
    screens.push_back(screen);
  }
  xmlFreeDoc(doc);
  return screens;
}

std::string Hex(int pcColour) {
  // The palette is written out again here rather than taken from the exporter, so a wrong colour
  // there shows up as a difference. Colour 6 is brown, not the dark yellow that the pattern of the
  // others would give. The index must be 0 to 15, which is what Look returns.
  static const char* const kRgb[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                       "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                       "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  return kRgb[pcColour];
}

::testing::AssertionResult SameCells(const Screen& screen, const ParsedScreen& parsed) {
  // The sizes are checked before anything is indexed, so a missing row or a short one is reported
  // instead of being read past its end.
  if (parsed.size() != exporter::kRows) return ::testing::AssertionFailure() << parsed.size() << " rows";
  for (int row = 1; row <= exporter::kRows; ++row) {
    const auto& cells = parsed[static_cast<std::size_t>(row - 1)];
    if (cells.size() != exporter::kCols) return ::testing::AssertionFailure() << "row " << row << ": " << cells.size() << " cells";
    for (int col = 1; col <= exporter::kCols; ++col) {
      const ParsedCell& got = cells[static_cast<std::size_t>(col - 1)];
      const Expected want = Look(screen.Attr(row, col), screen.blink);
      // The screen holds code page 437 bytes and the page Unicode, so the byte is converted before
      // comparing. The first cell that differs ends the comparison.
      if (got.ch != pc::Cp437ToUnicode(screen.Char(row, col)) || got.fg != Hex(want.fg) || got.bg != Hex(want.bg) ||
          got.blinks != want.blinks) {
        return ::testing::AssertionFailure() << "row " << row << " column " << col << ": U+" << std::hex
                                             << int(got.ch) << " " << got.fg << " on " << got.bg
                                             << (got.blinks ? " blinking" : "") << " for char 0x"
                                             << int(screen.Char(row, col)) << " attr 0x" << int(screen.Attr(row, col));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Pages, HtmlParsesBackToTheSameCellsAndColours) {
  const std::vector<Page>& pages = TourPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::vector<ParsedScreen> parsed = ParseBack(exporter::PageHtml(pages, i));
    ASSERT_EQ(parsed.size(), 1u) << pages[i].file;
    EXPECT_TRUE(SameCells(pages[i].screen, parsed[0])) << pages[i].file;
  }
  const std::vector<ParsedScreen> handout = ParseBack(exporter::HandoutHtml(pages));
  // SameCells is given handout[i] for every page, so the count has to be right first.
  ASSERT_EQ(handout.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(SameCells(pages[i].screen, handout[i])) << pages[i].file;

  // F1 of the hint on General blinks.
  EXPECT_TRUE(ParseBack(exporter::PageHtml(pages, 1))[0][24][17].blinks);
}

// Every attribute, with the blink mode on and off, and the characters HTML must escape.
TEST(Pages, HtmlOfEveryAttributeAndCharacter) {
  for (bool blink : {true, false}) {
    Screen screen;
    screen.blink = blink;
    // 7 is odd, so any 256 cells in a row go through all 256 attributes as well as all 256
    // characters: cell 37 has character 37 and attribute 259 % 256 = 3. The 2000 cells cover them
    // several times over.
    for (int i = 0; i < exporter::kRows * exporter::kCols; ++i) {
      screen.cells[static_cast<std::size_t>(i * 2)] = static_cast<uint8_t>(i % 256);
      screen.cells[static_cast<std::size_t>(i * 2 + 1)] = static_cast<uint8_t>((i * 7) % 256);
    }
    const std::vector<Page> one = {{"01-every", "Every attribute", screen}};
    const std::vector<ParsedScreen> parsed = ParseBack(exporter::PageHtml(one, 0));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(SameCells(screen, parsed[0])) << "blink " << blink;
  }
  EXPECT_EQ(exporter::EscapeHtml("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Counts from 0, unlike the screen's rows and columns, at three bytes a pixel with no padding
  // between rows: in a picture 640 wide, pixel (2, 1) starts at (640 + 2) * 3 = 1926. Nothing is
  // checked, so tests look at the size first.
  std::array<uint8_t, 3> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool DecodePng(const std::string& bytes, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return false;
  // Asking for RGB makes libpng convert whatever the file holds. The format must be set before
  // PNG_IMAGE_SIZE, which works out the buffer from it.
  image.format = PNG_FORMAT_RGB;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed tightly, as At expects. This call also releases the
  // decoder's state, whether it succeeds or not.
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

using Rgb3 = std::array<uint8_t, 3>;
constexpr Rgb3 kRed{0xAA, 0x00, 0x00}, kBlue{0x00, 0x00, 0xAA}, kWhite{0xFF, 0xFF, 0xFF};

// The 8 x 16 pixels of a cell: its glyph in the font read from the Debian package here, in
// the two colours given.
::testing::AssertionResult DrawnCell(const Picture& p, int row, int col, char32_t ch, Rgb3 fg, Rgb3 bg) {
  static const exporter::PsfFont font = [] {
    exporter::PsfFont f;
    std::string error;
    EXPECT_TRUE(exporter::ReadPsfFile(LANTERN_CONSOLE_FONT, f, error)) << error;
    return f;
  }();
  const uint8_t* glyph = font.Glyph(font.glyphOfChar.at(ch));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // One byte is one line of the glyph, its highest bit the leftmost pixel: x = 0 tests 0x80
      // and x = 7 tests 0x01.
      const Rgb3 want = (glyph[y] & (0x80 >> x)) != 0 ? fg : bg;
      // Turns the cell's place, counted from 1, into pixels: row 25 column 18 starts at x = 136, y
      // = 384.
      if (p.At((col - 1) * 8 + x, (row - 1) * 16 + y) != want) {
        return ::testing::AssertionFailure() << "row " << row << " column " << col << " pixel " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Pages, PngHasThePaletteColoursAtKnownCells) {
  const std::vector<Page>& pages = TourPages();
  std::string png, error;
  ASSERT_TRUE(exporter::ScreenPng(pages[1].screen, png, error)) << error;
  Picture p;
  ASSERT_TRUE(DecodePng(png, p));
  // 80 columns of 8 pixels and 25 rows of 16. Both are ASSERTs because the cells below are read by
  // position.
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 400u);
  EXPECT_TRUE(DrawnCell(p, 3, 4, U'G', kWhite, kRed));  // the bar on General
  EXPECT_TRUE(DrawnCell(p, 3, 15, U' ', kWhite, kRed));
  EXPECT_TRUE(DrawnCell(p, 1, 6, U'Q', kWhite, kBlue));  // the banner
  EXPECT_TRUE(DrawnCell(p, 1, 70, U' ', kWhite, kBlue));
  EXPECT_TRUE(DrawnCell(p, 1, 1, U'░', kWhite, kBlue));
  EXPECT_TRUE(DrawnCell(p, 25, 18, U'F', kWhite, kRed));  // F1 blinks: drawn in its visible phase
  EXPECT_TRUE(DrawnCell(p, 25, 19, U'1', kWhite, kRed));

  // With blinking switched off, bit 7 brightens the background instead.
  Screen bright = pages[1].screen;
  // F1's attribute is 0xCF, white on blinking red; without blinking its background is colour 12,
  // #ff5555, as in Look.
  bright.blink = false;
  ASSERT_TRUE(exporter::ScreenPng(bright, png, error)) << error;
  ASSERT_TRUE(DecodePng(png, p));
  EXPECT_TRUE(DrawnCell(p, 25, 18, U'F', kWhite, Rgb3{0xFF, 0x55, 0x55}));
}

// A file that cannot be opened reads as an empty string, so the failure shows in the check that
// uses the text, not here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The README's pictures are what the export makes now. To bring them up to date:
//   build/lantern --export /tmp/pages && cp /tmp/pages/{01-title,02-general,19-calculator-results}.png docs/images/
TEST(Pages, ReadmePicturesAreCurrent) {
  const std::string readme = ReadFile(std::string(LANTERN_SOURCE_DIR) + "/README.md");
  for (const Page& page : TourPages()) {
    const std::string name = page.file + ".png";
    if (name != "01-title.png" && name != "02-general.png" && name != "19-calculator-results.png") continue;
    SCOPED_TRACE(name);
    EXPECT_NE(readme.find("docs/images/" + name), std::string::npos);
    Picture committed, now;
    ASSERT_TRUE(DecodePng(ReadFile(std::string(LANTERN_SOURCE_DIR) + "/docs/images/" + name), committed));
    std::string png, error;
    ASSERT_TRUE(exporter::ScreenPng(page.screen, png, error)) << error;
    ASSERT_TRUE(DecodePng(png, now));
    // The size is compared as well as the pixels, since the bytes alone do not tell where a row
    // ends.
    EXPECT_EQ(committed.width, now.width);
    EXPECT_EQ(committed.height, now.height);
    // Decoded pixels are compared, not the files, so the same picture compressed differently still
    // passes.
    EXPECT_TRUE(committed.rgb == now.rgb) << "docs/images/" << name << " differs from what --export makes now";
  }
}

}  // namespace
