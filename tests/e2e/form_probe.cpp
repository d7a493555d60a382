// A small form program on the terminal host, for the end-to-end tests of the field editor. The
// first argument picks what it does; the rest are the host's own options.
//   form   four fields (text, integer, real, date) read again and again; after each READ the
//          line "read N exit E last LL" and the values; every function key runs a procedure
//          that shows "proc LL field F [text]"
//   codes  one field whose READ every editing key ends at once: each key shows "#N LL" with
//          the code the editor saw (SGLastKey); a function key shows "#N LL proc"
// Alt-X (an exit key by its scan code + 128) ends either.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "errors/country.h"
#include "pc/console.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/terminal/run.h"
#include "sayget4/sayget4.h"

namespace {

using namespace sayget4;

constexpr uint8_t kAltX = 0x2D + 128;

std::string gMode;
long gCount = 0;

std::string Hex(unsigned value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
  return buffer;
}

void Line(int row, std::string text) {
  text.resize(80, ' ');
  console::WriteString(text, static_cast<uint16_t>(row), 1, 0x07);
  console::RefreshScreen();
}

// --- form ---

std::string gName;
int16_t gCountField = 0;
double gAmount = 0;
std::string gDate;

void ShowProc() {
  const FormsState& u = Unit();
  Line(12, "proc " + Hex(u.SGLastKey) + " field " + std::to_string(u.SGFieldNumber) + " [" + *u.SGEditBuffer + "]");
}

void Form() {
  Line(1, "form: four fields");
  for (long read = 1;; ++read) {
    SayGet(5, 4, "Name: ", &gName, kText, 12, 0);
    SayGet(5, 5, "Count: ", &gCountField, kInteger, 6, 0);
    SayGet(5, 6, "Amount: ", &gAmount, kReal, 9, 2);
    SayGet(5, 7, "Date: ", &gDate, kDate, 8, 0);
    ReadGets();
    const FormsState& u = Unit();
    Line(10, "read " + std::to_string(read) + " exit " + std::to_string(u.SGExitCode) + " last " + Hex(u.SGLastKey));
    Line(11, "[" + gName + "] " + std::to_string(gCountField) + " " + RealToText(gAmount, 0, 2) + " [" + gDate + "]");
    if (u.SGLastKey == kAltX) return;
  }
}

// --- codes ---

void ShowCode(std::string_view tag) {
  ++gCount;
  const std::string line = "#" + std::to_string(gCount) + " " + Hex(Unit().SGLastKey) + (tag.empty() ? "" : " ") + std::string(tag);
  Line(2, line);
  Line(3 + static_cast<int>((gCount - 1) % 20), line);
}

void ShowProcCode() { ShowCode("proc"); }

void Codes() {
  Line(1, "codes: every key the editor reads");
  // Every control code of the editor's table ends the READ at once, so the probe can show the
  // code it arrived as. Tab (09) is not among them: it ends the READ only as the 18 it becomes.
  // Ctrl-O (0F) is left out: Shift-Tab's scan code is 0F, and an exit key is also looked up by
  // scan code.
  for (unsigned code = 0x01; code <= 0x1B; ++code) {
    if (code != 0x09 && code != 0x0F) Unit().SGExitKeys.set(code);
  }
  for (unsigned code : {0xF0u, 0xF1u, 0xF2u}) Unit().SGExitKeys.set(code);
  std::string text;
  for (;;) {
    SayGet(1, 24, "field: ", &text, kText, 10, 0);
    ReadGets();
    if (Unit().SGLastKey == kAltX) return;
    ShowCode("");
  }
}

void Program() {
  errors::EnvironmentStartup();
  FormsStartup();
  pc::ClrScr();
  Unit().SGExitKeys.set(kAltX);
  for (pc::Procedure& proc : Unit().SGKeyProcs) proc = gMode == "form" ? ShowProc : ShowProcCode;
  if (gMode == "form") {
    Form();
  } else if (gMode == "codes") {
    Codes();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: lantern_form_probe form|codes [options]\n", stderr);
    return 2;
  }
  gMode = argv[1];
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  const pc::terminal::ProgramInfo info = {"lantern_form_probe", "1.0", "A form for the field editor's terminal tests."};
  return pc::terminal::Run(static_cast<int>(args.size()) - 1, args.data(), info, Program);
}
