// What the export gives to take away, from the real program: handout.pdf read back by
// poppler's tools (a landscape page for every stop, the screen's lines as text, the same
// bytes from the same tour), tour.cast read back by asciinema and libvterm (a marker at every
// stop, where that stop's screen shows), and the calculator's stops with a visitor's figures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/pdf_handout.h"
#include "export/tour.h"
#include "tests/e2e/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A command's standard output; the test fails when it does not end with 0.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

// The lines that hold text, as words with single gaps: pdftotext lays out the gaps between
// columns, and the runs of empty rows, in its own widths.
std::vector<std::string> Normal(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
    if (!words.empty()) out.push_back(words);
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == at) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

class Takeaway : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lantern-takeaway-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // An export into root/name; false when the program did not end with 0.
  bool Export(const std::string& name, const std::string& more = "") {
    const std::string cmd =
        std::string(LANTERN_BINARY) + " --export " + (root / name).string() + " " + more + " </dev/null >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  fs::path root;
};

TEST_F(Takeaway, TheHandoutPdfHasEveryScreenOnALandscapePageWithItsText) {
  ASSERT_TRUE(Export("a"));
  ASSERT_TRUE(Export("b"));
  std::vector<exporter::Page> pages;
  std::string error;
  ASSERT_TRUE(exporter::RunTour(pages, error)) << error;
  const fs::path pdf = root / "a" / "handout.pdf";

  const std::string info = Output("pdfinfo " + pdf.string());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))"))) << info;
  EXPECT_EQ(std::stoul(m[1]), pages.size());
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) << info;
  EXPECT_GT(std::stod(m[1]), std::stod(m[2])) << "landscape";
  // Every page the same size: the last one too.
  const std::string last = Output("pdfinfo -f " + std::to_string(pages.size()) + " -l " + std::to_string(pages.size()) +
                                  " " + pdf.string());
  EXPECT_NE(last.find(std::string(m[1]) + " x " + std::string(m[2])), std::string::npos) << last;

  // The text layer: each page's lines are its screen's, in order.
  const std::vector<std::string> sheets = Split(Output("pdftotext -layout " + pdf.string() + " -"), '\f');
  ASSERT_GE(sheets.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::string> rows;
    for (int row = 1; row <= exporter::kRows; ++row) rows.push_back(exporter::PdfRowText(pages[i].screen, row));
    const std::vector<std::string> lines = Split(sheets[i], '\n');
    EXPECT_EQ(Normal(lines), Normal(rows)) << pages[i].file;
    EXPECT_LE(lines.size(), static_cast<std::size_t>(exporter::kRows) + 1) << pages[i].file;
  }
  // The words a visitor looks for are there to find.
  EXPECT_NE(sheets[0].find("Welcome to LANTERN"), std::string::npos);
  EXPECT_NE(Output("pdftotext " + pdf.string() + " -").find("Commissions paid to sixth level."), std::string::npos);

  // The picture at no less than 150 dots an inch.
  const std::string images = Output("pdfimages -list " + pdf.string());
  ASSERT_TRUE(std::regex_search(images, m, std::regex(R"(\n\s*1\s+0\s+image\s+(\d+)\s+(\d+)\s.*?\s(\d+)\s+(\d+)\s+\S+\s+\S+\s*\n)")))
      << images;
  EXPECT_EQ(m[1], "1920");
  EXPECT_EQ(m[2], "1200");
  EXPECT_GE(std::stoi(m[3]), 150) << images;

  // Made by a library the program loads for it: a start in a terminal maps none of it.
  EXPECT_EQ(Output(std::string("ldd ") + LANTERN_BINARY).find("hpdf"), std::string::npos);

  // The same tour, the same bytes.
  EXPECT_EQ(Read(pdf), Read(root / "b" / "handout.pdf"));
  EXPECT_EQ(Read(root / "a" / "tour.cast"), Read(root / "b" / "tour.cast"));
}

TEST_F(Takeaway, TheTourCastMarksEveryStopWhereItsScreenShows) {
  ASSERT_TRUE(Export("a"));
  std::vector<exporter::Page> pages;
  std::string error;
  ASSERT_TRUE(exporter::RunTour(pages, error)) << error;
  const fs::path cast = root / "a" / "tour.cast";
  const std::vector<std::string> lines = Split(Read(cast), '\n');
  const json header = json::parse(lines[0]);
  EXPECT_EQ(header["width"], 80);
  EXPECT_EQ(header["height"], 25);
  EXPECT_FALSE(header.contains("timestamp"));

  e2e::Emulator screen(25, 80);
  std::string output;
  std::size_t stop = 0;
  double previous = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const json e = json::parse(lines[i]);
    EXPECT_GE(e[0].get<double>(), previous);
    previous = e[0].get<double>();
    if (e[1] == "o") {
      screen.Write(e[2].get<std::string>());
      output += e[2].get<std::string>();
      continue;
    }
    ASSERT_EQ(e[1], "m");
    ASSERT_LT(stop, pages.size());
    EXPECT_EQ(e[2], pages[stop].title);
    for (int row = 1; row <= exporter::kRows; ++row) {
      std::string shown;
      for (int col = 0; col < 80; ++col) shown += screen.CellAt(row - 1, col).text;
      EXPECT_EQ(shown, pages[stop].screen.RowUtf8(row)) << pages[stop].file << " row " << row;
    }
    ++stop;
  }
  EXPECT_EQ(stop, pages.size());
  // The booth's pauses are kept: eight seconds a stop.
  EXPECT_GT(previous, 8.0 * static_cast<double>(pages.size() - 1));

  // Debian's asciinema reads it.
  e2e::Launch launch;
  const fs::path out = root / "cat.out";
  launch.args = {"/bin/sh", "-c", "exec asciinema cat \"$0\" > \"$1\"", cast.string(), out.string()};
  launch.emulate = false;
  e2e::PtyTerminal cat(launch);
  const std::optional<int> status = cat.WaitExit(30000);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << cat.Received();
  EXPECT_EQ(Read(out), output);
}

TEST_F(Takeaway, TheCalculatorsStopsShowTheVisitorsFigures) {
  ASSERT_TRUE(Export("range", "--what-if 6 28 28 28 28 28"));
  const std::string results = Read(root / "range" / "19-calculator-results.txt");
  EXPECT_NE(results.find("Parameters exceed the nine"), std::string::npos) << results;
  EXPECT_NE(results.find(" 28"), std::string::npos) << results;
  EXPECT_NE(Read(root / "range" / "20-calculator-explanation.txt").find("Explanatory text will appear"),
            std::string::npos);

  ASSERT_TRUE(Export("exact", "--what-if 1 999 999 999 999 999"));
  const std::string narrative = Read(root / "exact" / "20-calculator-narrative.txt");
  for (const char* text : {"If you enroll 1 person that enrolls an average", "of 999 each, the total on level 2 will be 999.",
                           "people, the total on level 6 will be 995009990004999.",
                           "Total number in the downline: 996006994003000"}) {
    EXPECT_NE(narrative.find(text), std::string::npos) << text << "\n" << narrative;
  }
  // The rest of the tour is the tour's own: the range stop still shows the example's case.
  EXPECT_EQ(Read(root / "exact" / "02-general.txt"), Read(root / "range" / "02-general.txt"));
  EXPECT_NE(Read(root / "exact" / "21-calculator-range.txt").find("Parameters exceed the nine"), std::string::npos);

  const std::string cmd = std::string(LANTERN_BINARY) + " --export " + (root / "bad").string() +
                          " --what-if 1 2 --force </dev/null >/dev/null 2>" + (root / "err").string();
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_NE(Read(root / "err").find("--what-if takes six numbers"), std::string::npos) << Read(root / "err");
  EXPECT_FALSE(fs::exists(root / "bad"));
}

}  // namespace
