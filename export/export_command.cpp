/*
 * Runs the whole export from the command line to the finished folder. Parse turns the arguments
 * into a Request, the tour then fills a list of pages while a cast records it, and each page is
 * written as text, HTML and PNG, followed by the files that cover the whole tour. The output
 * folder is opened only after the tour and the PDF have succeeded, and Commit comes last, once
 * every file has been added. The first failure ends the run with a message on standard error.
 */
#include "export/export_command.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/tour_script.h"
#include "app/what_if_command.h"
#include "export/files.h"
#include "export/html_page.h"
#include "export/pdf_handout.h"
#include "export/tour_cast.h"
#include "export/output_dir.h"
#include "export/png_page.h"
#include "export/text_page.h"
#include "pc/shown_text.h"
#include "export/tour.h"

namespace exporter {
namespace {

constexpr int kUsageError = 2;
constexpr int kCannotWrite = 2;
constexpr int kInternalError = 70;  // EX_SOFTWARE, as the terminal host uses it

constexpr std::string_view kOption = "--export";

// The result of Parse. A non-empty error overrides every other field, and help lets dir stay
// empty.
struct Request {
  std::string dir;
  bool haveDir = false;
  bool force = false;
  bool help = false;
  bool whatIf = false;  // the calculator's stops with the visitor's figures
  app::WhatIfRequest figures;
  std::string error;
};

constexpr int kWhatIfValues = 6;

// Reading stops at the first error, so later arguments are not looked at and only one complaint is
// made.
Request Parse(int argc, const char* const* argv) {
  Request r;
  for (int i = 1; i < argc && r.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    // The nine characters compared include the equals sign, so "--exports" does not match and ends
    // up as an unknown option.
    if (arg == kOption || arg.substr(0, kOption.size() + 1) == "--export=") {
      if (r.haveDir) {
        r.error = "--export given twice";
      } else if (arg.size() > kOption.size()) {
        // Only the form with an equals sign is longer than the option itself. "--export=out" gives
        // "out"; "--export=" gives an empty name, which the check after the loop turns into an
        // error.
        r.dir = std::string(arg.substr(kOption.size() + 1));
        r.haveDir = true;
      } else if (i + 1 < argc && argv[i + 1][0] != '-') {
        r.dir = argv[++i];
        r.haveDir = true;
      } else if (i + 1 < argc) {
        // Most likely a forgotten folder before the next option, not a folder named so.
        r.error = "--export needs the folder to write to (write a name that starts with '-' as ./" +
                  std::string(argv[i + 1]) + ")";
      } else {
        r.error = "--export needs the folder to write to";
      }
    } else if (arg == "--force") {
      r.force = true;
    } else if (arg == "--what-if") {
      // The six values follow, negative ones too: they are the calculator's, not options.
      std::vector<std::string_view> words = {arg};
      // A leading minus counts as a value only when a digit follows: "-5" is taken, while
      // "--force" and "-.5" end the list.
      const auto value = [](std::string_view w) { return !w.empty() && (w[0] != '-' || (w.size() > 1 && w[1] >= '0' && w[1] <= '9')); };
      // Takes at most six words and moves i past them. If there are fewer, ParseWhatIf gets the
      // short list and decides what to make of it.
      for (int k = 0; k < kWhatIfValues && i + 1 < argc && value(argv[i + 1]); ++k) words.emplace_back(argv[++i]);
      if (r.whatIf) {
        r.error = "--what-if given twice";
      } else if (app::ParseWhatIf(words, r.figures, r.error)) {
        r.whatIf = true;
        if (r.figures.json) r.error = "--json does not go with --export";
      }
    } else if (arg == "--help" || arg == "-h") {
      r.help = true;
    } else {
      r.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") + pc::ShownText(arg) +
                "' with --export";
    }
  }
  // Also catches an empty argument given as the folder. ExportCommand later calls back() on the
  // name, which needs at least one character.
  if (r.error.empty() && !r.help && r.dir.empty()) r.error = "--export needs the folder to write to";
  return r;
}

void Complain(const std::string& text) { std::fprintf(stderr, "lantern: %s\n", text.c_str()); }

}  // namespace

int ExportCommand(int argc, const char* const* argv) {
  const Request request = Parse(argc, argv);
  if (!request.error.empty()) {
    std::fprintf(stderr, "lantern: %s (try 'lantern --help')\n", request.error.c_str());
    return kUsageError;
  }
  if (request.help) {
    // The help text starts with a line break that sets it off from the program's other help; the +
    // 1 skips it here, where the text stands alone.
    std::fputs(ExportHelp() + 1, stdout);
    // Output is buffered, so a failed write may show only at the flush. The status is then 1.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }

  std::vector<Page> pages;
  std::string error;
  // The cast has to be started before the tour, since RunTour is handed it to record into.
  TourCast cast;
  if (!cast.Start(error)) {
    Complain(error);
    return kInternalError;
  }
  const bool walked = request.whatIf
                          ? RunTour(app::WhatIfTour(request.figures.first,
                                                    {request.figures.averages[0], request.figures.averages[1],
                                                     request.figures.averages[2], request.figures.averages[3],
                                                     request.figures.averages[4]}),
                                    pages, error, &cast)
                          : RunTour(pages, error, &cast);
  if (!walked) {
    Complain("internal error: " + error);
    return kInternalError;
  }
  std::string pdf;
  if (!HandoutPdf(pages, pdf, error)) {
    Complain(error);
    return kInternalError;
  }

  OutputDir out;
  if (!out.Open(request.dir, request.force, error)) {
    Complain(error);
    return kCannotWrite;
  }
  const bool progress = isatty(STDERR_FILENO) != 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    std::string png;
    if (!ScreenPng(page.screen, png, error)) {
      Complain("internal error: " + page.file + ": " + error);
      return kInternalError;
    }
    if (!out.Add(page.file + ".txt", ScreenText(page.screen), error) ||
        !out.Add(page.file + ".html", PageHtml(pages, i), error) || !out.Add(page.file + ".png", png, error)) {
      Complain(error);
      return kCannotWrite;
    }
    if (progress) std::fprintf(stderr, "lantern: %2zu/%zu %s\n", i + 1, pages.size(), page.file.c_str());
  }
  // The chain stops at the first Add that fails, so error still holds that file's message when it
  // is printed.
  bool added = out.Add("index.html", IndexHtml(pages, cast.text()), error) &&
               out.Add("handout.html", HandoutHtml(pages), error) && out.Add("handout.pdf", pdf, error) &&
               out.Add("tour.cast", cast.text(), error);
  // Once added is false, no further Add is called.
  for (const EmbeddedFile& file : EmbeddedFiles()) added = added && out.Add(std::string(file.name), file.body, error);
  if (!added || !out.Commit(error)) {
    Complain(error);
    return kCannotWrite;
  }
  if (progress) {
    const std::string& dir = request.dir;
    std::fprintf(stderr, "lantern: %zu screens written; open %s%sindex.html or %s%shandout.html\n", pages.size(),
                 dir.c_str(), dir.back() == '/' ? "" : "/", dir.c_str(), dir.back() == '/' ? "" : "/");
  }
  return 0;
}

}  // namespace exporter
