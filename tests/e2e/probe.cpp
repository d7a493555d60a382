// A small program on the terminal host for the end-to-end tests. The first argument picks
// what it does; the rest are the host's own options.
//   keys[:CODE]  shows every key it reads ("#7 00 48", "#8 61"), ends on CODE (hex: "1C" for
//                a character, "0044" for an extended key; Ctrl-\ by default)
//   chars        all 256 characters and all 256 attributes; 'b' switches blinking and bright
//                backgrounds, 'q' ends
//   wait         a framed screen in a blue border; keys: q end, x error end (status 3),
//                e a line on stderr, b bell, i/o/h insert/overwrite/hidden cursor, g cursor to
//                (5, 10), n changes one cell, z exit(4) past the exit chain, r error 1004
//                raised through the error reporter, R the same with a pause and a text that
//                scrolls the report up to row 1, m the menu unit's error line on row 1,
//                p paints the frame again
//   bell         rings the bell once, then as wait
//   crash        draws, then dies of a segmentation fault
//   busy         draws, then computes for ever without waiting
//   flood        draws, then repaints half the screen at every wait, for ever ('q' ends)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "errors/error_report.h"
#include "menu/error_line.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/terminal/run.h"

namespace {

std::string gMode;
uint16_t gEndKey = 0x1C;

void Put(std::string_view text, int row, int col, uint8_t attr) {
  console::WriteString(text, static_cast<uint16_t>(row), static_cast<uint16_t>(col), attr);
}

void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  Put(std::string(1, static_cast<char>(ch)), row, col, attr);
}

void ExitHandler() { std::fputs("probe: exit chain ran\n", stderr); }

std::string Hex(unsigned value, int digits) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

void Keys() {
  pc::ClrScr();
  Put("keys: every key read is shown below", 1, 1, 0x07);
  long count = 0;
  for (;;) {
    const uint8_t ch = pc::ReadKey();
    const uint8_t scan = ch == 0 ? pc::ReadKey() : 0;
    const std::string code = ch == 0 ? "00 " + Hex(scan, 2) : Hex(ch, 2);
    ++count;
    const std::string line = "#" + std::to_string(count) + " " + code;
    Put(line + std::string(20 - line.size(), ' '), 2, 1, 0x07);
    Put(line + std::string(20 - line.size(), ' '), 3 + static_cast<int>((count - 1) % 20), 1, 0x07);
    pc::GotoXY(static_cast<int>(line.size()) + 1, 2);
    const uint16_t key = ch == 0 ? scan : ch;
    if ((ch == 0) == (gEndKey > 0xFF) && key == (gEndKey & 0xFF)) return;
  }
}

void PaintChars(bool blink) {
  for (int i = 0; i < 256; ++i) {
    PutCell(1 + i / 16, 1 + i % 16, static_cast<uint8_t>(i), 0x07);
    PutCell(1 + i / 16, 21 + i % 16, 'X', static_cast<uint8_t>(i));
  }
  Put(blink ? "blink on " : "blink off", 18, 1, 0x07);
}

void Chars() {
  pc::ClrScr();
  console::HideCursor();
  bool blink = true;
  PaintChars(blink);
  for (;;) {
    const uint8_t ch = pc::ReadKey();
    if (ch == 0) {
      pc::ReadKey();
    } else if (ch == 'b') {
      blink = !blink;
      pc::bios::SetBlinking(blink);
      PaintChars(blink);
    } else if (ch == 'q') {
      return;
    }
  }
}

void PaintFrame() {
  pc::ConsoleAttr() = 0x1F;
  pc::ClrScr();
  pc::bios::SetBorderColor(1);  // a blue border
  PutCell(1, 1, 'A', 0x1F);
  PutCell(1, 80, 'B', 0x1F);
  PutCell(25, 1, 'C', 0x1F);
  PutCell(25, 80, 'D', 0x1F);
  Put("mode " + std::to_string(console::GetVideoMode()), 2, 2, 0x1F);
}

void Wait() {
  PaintFrame();
  int counter = 0;
  for (;;) {
    if (!pc::KeyPressed()) {
      pc::Delay(10);
      continue;
    }
    const uint8_t ch = pc::ReadKey();
    switch (ch) {
      case 0: pc::ReadKey(); break;
      case 'q': return;
      case 'x':
        std::fputs("probe: an error report\n", stderr);
        pc::Halt(3);
      case 'e': std::fputs("probe: a line on stderr\n", stderr); break;
      case 'b': pc::WriteChar(7); break;
      case 'i': console::SetCursorShape(console::Unit().InsertCursorShape); break;
      case 'o': console::SetCursorShape(console::Unit().OverwriteCursorShape); break;
      case 'h': console::HideCursor(); break;
      case 'g': pc::GotoXY(10, 5); break;
      case 'z': std::exit(4);
      case 'r': errors::RaiseError(1004, "[Probe]"); break;
      case 'R': {
        errors::Unit().PauseOnError = true;
        pc::GotoXY(1, 25);
        std::string text = "[Probe]";
        for (int i = 0; i < 20; ++i) text += "\r\n";
        errors::RaiseError(1004, text + "last line");
        break;
      }
      case 'm': menu::ShowErrorLine(254, "ERROR: No menu choices found."); break;
      case 'p': PaintFrame(); break;
      case 'n': PutCell(3, 2, static_cast<uint8_t>('0' + (++counter % 10)), 0x1E); break;
      default: break;
    }
  }
}

void Crash() {
  PaintFrame();
  Put("crashing", 3, 2, 0x1F);
  pc::Delay(20);
  // A real fault, not a raised signal: a write to a page that allows none.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

void Busy() {
  PaintFrame();
  Put("busy", 3, 2, 0x1F);
  pc::Delay(20);
  volatile unsigned long spins = 0;
  for (;;) spins = spins + 1;
}

// Output without end: a terminal that stops reading soon holds the program in a write.
void Flood() {
  PaintFrame();
  Put("flood", 3, 2, 0x1F);
  for (unsigned n = 0;; ++n) {
    const std::string line(60, static_cast<char>('a' + n % 26));
    for (int row = 5; row <= 20; ++row) Put(line, row, 10, 0x1F);
    pc::Delay(1);
    if (pc::KeyPressed() && pc::ReadKey() == 'q') return;
  }
}

void Program() {
  console::ConsoleStartup();
  pc::M().exitProc = ExitHandler;
  if (gMode == "keys") {
    Keys();
  } else if (gMode == "chars") {
    Chars();
  } else if (gMode == "wait") {
    Wait();
  } else if (gMode == "bell") {
    PaintFrame();
    pc::WriteChar(7);
    Wait();
  } else if (gMode == "crash") {
    Crash();
  } else if (gMode == "busy") {
    Busy();
  } else if (gMode == "flood") {
    Flood();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: lantern_probe keys[:CODE]|chars|wait|bell|crash|busy|flood [options]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::size_t colon = mode.find(':');
  gMode = mode.substr(0, colon);
  if (colon != std::string::npos) gEndKey = static_cast<uint16_t>(std::strtoul(mode.c_str() + colon + 1, nullptr, 16));
  if (mode.size() > colon + 1 && colon != std::string::npos && mode.size() - colon - 1 == 4) gEndKey |= 0x100;
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  const pc::terminal::ProgramInfo info = {"lantern_probe", "1.0", "A probe for the terminal host's tests."};
  return pc::terminal::Run(static_cast<int>(args.size()) - 1, args.data(), info, Program);
}
