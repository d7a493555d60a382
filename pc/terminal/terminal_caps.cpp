#include "pc/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace pc::terminal {
namespace {

std::string Str(const char* name) {
  return WithoutPadding(tigetstr(name));
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

std::string WithoutPadding(const char* cap) {
  std::string out;
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Fill(const std::string& cap, int p1) {
  const char* s = tiparm(cap.c_str(), p1);
  return s != nullptr ? std::string(s) : std::string();
}

std::string Fill(const std::string& cap, int p1, int p2) {
  const char* s = tiparm(cap.c_str(), p1, p2);
  return s != nullptr ? std::string(s) : std::string();
}

bool SgrParams(std::string_view seq, std::string_view& params) {
  if (seq.size() < 3 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return false;
  params = seq.substr(2, seq.size() - 3);
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';' && c != ':') return false;
  }
  return true;
}

TerminalCaps TerminalCaps::FromTerminfo() {
  TerminalCaps caps;
  caps.cup = Str("cup");
  caps.hpa = Str("hpa");
  caps.vpa = Str("vpa");
  caps.cuf = Str("cuf");
  caps.cuf1 = Str("cuf1");
  caps.home = Str("home");
  caps.clear = Str("clear");
  caps.el = Str("el");
  caps.ech = Str("ech");
  caps.sgr0 = Str("sgr0");
  caps.bold = Str("bold");
  caps.blink = Str("blink");
  caps.smul = Str("smul");
  caps.rev = Str("rev");
  caps.setaf = Str("setaf");
  caps.setab = Str("setab");
  caps.smacs = Str("smacs");
  caps.rmacs = Str("rmacs");
  caps.enacs = Str("enacs");
  caps.acsc = Str("acsc");
  caps.smam = Str("smam");
  caps.rmam = Str("rmam");
  caps.bce = Flag("bce");
  caps.am = Flag("am");
  caps.xenl = Flag("xenl");
  caps.colors = tigetnum("colors");
  if (caps.colors < 0) caps.colors = 0;
  std::string_view params;
  caps.sgrOffCodes = Str("rmul") == "\x1b[24m" && SgrParams(caps.bold, params) && params == "1";
  return caps;
}

}  // namespace pc::terminal
