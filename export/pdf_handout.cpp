/*
 * Builds the handout as one PDF, a sheet per page of the tour, through a libharu that is loaded at
 * run time. HandoutPdf first gets the table of library calls from LoadHaru, then for each page
 * turns the screen into an in-memory PNG with PicturePng, draws it, and lays the rows from
 * PdfRowText over it as invisible text. Each sheet also gets an outline entry. Library errors
 * reach OnError, which records them in an Errors object that HandoutPdf checks between pages and
 * around saving; loading and picture failures fill the error string directly.
 */
#include "export/pdf_handout.h"

#include <dlfcn.h>
#include <hpdf.h>

#include <zlib.h>

#include <array>

#include "export/look.h"
#include "export/png_page.h"
#include "pc/codepage437.h"

namespace exporter {
namespace {

// The calls the handout makes, looked up in the library when it is loaded.
#define LANTERN_HARU_CALLS(X)                                                                                   \
  X(New) X(Free) X(SetCompressionMode) X(SetInfoAttr) X(AddPage) X(Page_SetWidth) X(Page_SetHeight)            \
  X(LoadPngImageFromMem) X(Page_DrawImage) X(GetFont) X(Page_BeginText) X(Page_EndText) X(Page_SetFontAndSize) \
  X(Page_SetTextRenderingMode) X(Page_TextOut) X(Page_CreateDestination) X(Destination_SetFit)                \
  X(CreateOutline) X(Outline_SetDestination) X(SetPageMode) X(SaveToStream) X(GetStreamSize)                  \
  X(ReadFromStream) X(GetError)

// One pointer per call in the list, typed from the header's declarations. decltype does not
// evaluate its operand, so naming a function here creates no link-time need for the library. A
// call added to the list is both declared here and looked up in LoadHaru.
struct Haru {
#define LANTERN_HARU_POINTER(name) decltype(&HPDF_##name) name = nullptr;
  LANTERN_HARU_CALLS(LANTERN_HARU_POINTER)
#undef LANTERN_HARU_POINTER
};

// Loaded once and kept: the export makes one handout.
const Haru* LoadHaru(std::string& error) {
  static Haru haru;
  static std::string failure;
  // The initialiser runs on the first call only, so a failed load is remembered too: later calls
  // return the same message without trying again.
  static const bool loaded = [] {
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a handout. The
    // handle is not closed on success, because the pointers in haru need the library to stay
    // mapped.
    void* lib = dlopen(LANTERN_HPDF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      failure = std::string("the PDF library is missing (") + dlerror() + "); install libhpdf-2.3.0";
      return false;
    }
// The return leaves the surrounding lambda, so the first name not found ends the loading and is
// the one reported.
#define LANTERN_HARU_LOOKUP(name)                                                              \
  haru.name = reinterpret_cast<decltype(&HPDF_##name)>(dlsym(lib, "HPDF_" #name));             \
  if (haru.name == nullptr) {                                                                  \
    failure = "the PDF library " LANTERN_HPDF_SONAME " has no HPDF_" #name;                    \
    return false;                                                                              \
  }
    LANTERN_HARU_CALLS(LANTERN_HARU_LOOKUP)
#undef LANTERN_HARU_LOOKUP
    return true;
  }();
  if (!loaded) {
    error = failure;
    return nullptr;
  }
  return &haru;
}

// libharu reports through a handler; the first error is kept and the writing stops at the
// next check.
struct Errors {
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

// The data pointer is the Errors object given to New. The handler returns normally, so the failing
// library call returns to HandoutPdf, which has to check the code itself.
void OnError(HPDF_STATUS code, HPDF_STATUS detail, void* data) {
  auto* errors = static_cast<Errors*>(data);
  if (errors->code == HPDF_OK) {
    errors->code = code;
    errors->detail = detail;
  }
}

// Outside the drawing: the same margins left and right, the rest above and below.
constexpr double kSideMargin = 48;
constexpr double kPictureWidth = kPdfPageWidth - 2 * kSideMargin;
constexpr double kPictureHeight = kPictureWidth * kPngHeight / kPngWidth;
constexpr double kLeft = kSideMargin;
// PDF coordinates start at the bottom left and grow upwards, so this is the picture's lower edge.
constexpr double kBottom = (kPdfPageHeight - kPictureHeight) / 2;
// Courier's glyphs are 0.6 em wide: this size makes 80 of them the picture's width.
constexpr double kTextSize = kPictureWidth / kCols / 0.6;
constexpr double kRowPitch = kPictureHeight / kRows;

// A code page 437 character as a byte of the standard Latin (WinAnsi) encoding: ASCII and the
// Latin-1 letters; 0 for what it has not.
char WinAnsi(uint8_t ch) {
  // Bytes 0x80 to 0x9F mean other characters in WinAnsi than in Unicode, so that range is left
  // out, as are the no-break space (0xA0) and the soft hyphen (0xAD). For example, 0x81 is U+00FC
  // and gives 0xFC, while the line character 0xC4 is U+2500 and gives 0.
  const char32_t u = pc::Cp437ToUnicode(ch);
  if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
  if (u >= 0xA1 && u <= 0xFF && u != 0xAD) return static_cast<char>(static_cast<unsigned char>(u));
  return 0;
}

// The picture for the PDF as a PNG the library reads at once: a 16-colour palette image whose
// data is deflated at the fastest level, since the library inflates it and deflates it again
// for the PDF anyway.
void Chunk(std::string& png, const char* type, const std::string& data) {
  // PNG numbers are big-endian. The length counts the data alone, while the checksum covers the
  // four type letters as well.
  const auto be32 = [&png](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

bool PicturePng(const Screen& screen, std::string& png, std::string& error) {
  const int width = kPngWidth * kPdfPictureScale, height = kPngHeight * kPdfPictureScale;
  const std::vector<uint8_t> pixels = ScreenPixels(screen, kPdfPictureScale);
  // Two pixels share a byte, and each row starts with a filter byte: a width of 640 would need 321
  // bytes. The width must be even, since the loop below reads pixels in pairs.
  const auto stride = static_cast<std::size_t>(width / 2 + 1);
  std::string raw(stride * static_cast<std::size_t>(height), '\0');
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    char* line = raw.data() + y * stride + 1;  // after the row's filter byte, 0: none
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); x += 2) {
      const std::size_t at = y * static_cast<std::size_t>(width) + x;
      // The left pixel goes into the high four bits: colours 1 and 14 become 0x1E.
      line[x / 2] = static_cast<char>(pixels[at] << 4 | pixels[at + 1]);
    }
  }
  // The worst-case size goes in, and compress2 replaces it with the real one, to which the buffer
  // is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string deflated(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    error = "zlib could not compress the picture";
    return false;
  }
  deflated.resize(size);
  png = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (int v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
  }
  // The explicit length keeps the zero bytes, which would otherwise end the string early.
  header += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, a palette, no interlace
  Chunk(png, "IHDR", header);
  std::string palette;
  // Entries stay in palette order, so a pixel's value is its colour's index. PNG requires this
  // chunk before the image data.
  for (const Rgb& c : kVgaPalette) palette += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  Chunk(png, "PLTE", palette);
  Chunk(png, "IDAT", deflated);
  Chunk(png, "IEND", "");
  return true;
}

}  // namespace

std::string PdfRowText(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kCols; ++col) {
    const char c = WinAnsi(screen.Char(row, col));
    // A space stands in for what the encoding lacks, so the text keeps one byte per cell and its
    // columns stay under the picture's.
    text += c == 0 ? ' ' : c;
  }
  return text;
}

bool HandoutPdf(const std::vector<Page>& pages, std::string& pdf, std::string& error) {
  const Haru* h = LoadHaru(error);
  if (h == nullptr) return false;
  Errors errors;
  HPDF_Doc doc = h->New(OnError, &errors);
  if (doc == nullptr) {
    error = "the PDF library could not start";
    return false;
  }
  // Frees the document on every return below. It is declared after errors and so destroyed first,
  // which keeps the handler's data valid while the document is freed.
  struct Close {
    const Haru* h;
    HPDF_Doc doc;
    ~Close() { h->Free(doc); }
  } close{h, doc};

  h->SetCompressionMode(doc, HPDF_COMP_ALL);
  h->SetInfoAttr(doc, HPDF_INFO_TITLE, "Lantern: the presentation, screen by screen");
  h->SetInfoAttr(doc, HPDF_INFO_CREATOR, "lantern --export");
  h->SetPageMode(doc, HPDF_PAGE_MODE_USE_OUTLINE);
  HPDF_Font font = h->GetFont(doc, "Courier", "WinAnsiEncoding");
  HPDF_Outline root = h->CreateOutline(doc, nullptr, "Lantern", nullptr);
  for (const Page& page : pages) {
    if (errors.code != HPDF_OK) break;
    std::string png;
    if (!PicturePng(page.screen, png, error)) return false;
    HPDF_Page sheet = h->AddPage(doc);
    h->Page_SetWidth(sheet, static_cast<HPDF_REAL>(kPdfPageWidth));
    h->Page_SetHeight(sheet, static_cast<HPDF_REAL>(kPdfPageHeight));
    HPDF_Image image = h->LoadPngImageFromMem(doc, reinterpret_cast<const HPDF_BYTE*>(png.data()),
                                              static_cast<HPDF_UINT>(png.size()));
    // Leaves the loop for the error check at the end, as the check at its top does.
    if (image == nullptr) break;
    h->Page_DrawImage(sheet, image, static_cast<HPDF_REAL>(kLeft), static_cast<HPDF_REAL>(kBottom),
                      static_cast<HPDF_REAL>(kPictureWidth), static_cast<HPDF_REAL>(kPictureHeight));
    // The text over the picture, each row on the baseline of its cells, not painted.
    h->Page_BeginText(sheet);
    h->Page_SetFontAndSize(sheet, font, static_cast<HPDF_REAL>(kTextSize));
    // Invisible text can still be selected and searched in a viewer.
    h->Page_SetTextRenderingMode(sheet, HPDF_INVISIBLE);
    for (int row = 1; row <= kRows; ++row) {
      const std::string text = PdfRowText(page.screen, row);
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      // Row 1's cell ends one pitch below the picture's top, and the baseline lies a quarter pitch
      // above that, so 0.75 of a pitch below the top.
      const double baseline = kBottom + kPictureHeight - row * kRowPitch + kRowPitch * 0.25;
      h->Page_TextOut(sheet, static_cast<HPDF_REAL>(kLeft), static_cast<HPDF_REAL>(baseline), text.c_str());
    }
    h->Page_EndText(sheet);
    // The part of the file name before its first hyphen, then the title: "03-menu.html" titled
    // "Menu" would give "03 Menu". Without a hyphen the whole name is used.
    const std::string caption = page.file.substr(0, page.file.find('-')) + " " + page.title;
    HPDF_Outline entry = h->CreateOutline(doc, root, caption.c_str(), nullptr);
    HPDF_Destination to = h->Page_CreateDestination(sheet);
    h->Destination_SetFit(to);
    h->Outline_SetDestination(entry, to);
  }
  if (errors.code == HPDF_OK) h->SaveToStream(doc);
  // Checked again, because saving can itself report an error.
  if (errors.code == HPDF_OK) {
    // The size is passed in as the buffer's capacity and comes back as the bytes read, to which
    // the result is trimmed.
    HPDF_UINT32 size = h->GetStreamSize(doc);
    pdf.assign(size, '\0');
    h->ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(pdf.data()), &size);
    pdf.resize(size);
  }
  if (errors.code != HPDF_OK) {
    char code[64];
    std::snprintf(code, sizeof code, "error 0x%04X (detail %u)", static_cast<unsigned>(errors.code),
                  static_cast<unsigned>(errors.detail));
    error = std::string("the PDF library failed: ") + code;
    return false;
  }
  return true;
}

}  // namespace exporter
