// What the frame writer needs of the terminal, read once from its terminfo entry: how to move
// the cursor, erase, and change colours and attributes. The repeat-character capability is
// deliberately not among them: many terminals that claim it do not implement it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc::terminal {

struct TerminalCaps {
  // Strings as terminfo gives them (parameterised ones still to be filled in), without padding;
  // empty where the terminal has none.
  std::string cup, hpa, vpa, cuf, cuf1, home, clear, el, ech;
  // The relative moves: back, down and up one or n cells, and to the row's first column.
  std::string cub1, cub, cud1, cud, cuu1, cuu, cr;
  std::string sgr0, bold, blink, smul, rev, setaf, setab;
  std::string smacs, rmacs, enacs, acsc;
  std::string smam, rmam;
  bool bce = false;   // erasing fills with the current background
  bool am = false;    // writing the last column wraps
  bool xenl = false;  // ... only when the next character comes
  int colors = 0;
  bool rgb = false;  // the RGB capability: setaf and setab take RGB values (direct colour)
  // SGR 22, 24, 25 and 27 turn bold, underline, blink and reverse off one by one, so leaving
  // one does not need a full reset (and the colours again). Terminals that speak ECMA-48's SGR
  // have them; an entry that turns underline off with SGR 24 shows it does.
  bool sgrOffCodes = false;
  // The XT capability: an xterm-like terminal, which takes the control sequences it does not
  // know without showing them (so it may be asked about a mode).
  bool xt = false;

  // The entry of the terminal set up with setupterm or newterm.
  static TerminalCaps FromTerminfo();
  // The entry of a terminal type, without setting it up; false when terminfo has none.
  static bool ForType(const char* term, TerminalCaps& caps);
};

// A terminfo string without its padding ("$<5>"), which only tputs understands and which no
// terminal of today needs.
std::string WithoutPadding(const char* cap);

// A parameterised string filled in (tiparm).
std::string Fill(const std::string& cap, int p1);
std::string Fill(const std::string& cap, int p1, int p2);

// A parameterised string of the common form (bytes, %i, %p1 and %p2, %d) filled in directly,
// without tparm's general machinery, for the moves and erases of every frame; any other form
// goes through tiparm.
class CapFormat {
 public:
  CapFormat() = default;
  explicit CapFormat(std::string cap);
  bool empty() const { return cap_.empty(); }
  void Append(std::string& out, int p1, int p2 = 0) const;
  std::size_t Size(int p1, int p2 = 0) const;

 private:
  struct Piece {
    std::string bytes;
    int param = 0;  // 1 or 2: then the decimal of that parameter after the bytes
  };
  std::string cap_;
  std::vector<Piece> pieces_;
  bool direct_ = false;
  bool increment_ = false;  // %i: the parameters count from 1
};

// The parameters of a lone SGR sequence ("\E[97m" gives "97"); false when the string is not one
// (then it cannot be merged with others into one sequence).
bool SgrParams(std::string_view seq, std::string_view& params);

}  // namespace pc::terminal
