/*
 * Reads the current terminfo entry into plain strings and flags, and fills in its parameterised
 * strings. FromTerminfo copies the capabilities with their padding removed, so the result does not
 * depend on the entry staying loaded. CapFormat parses a string once and then appends or measures
 * it without tiparm; strings it cannot take apart go through Fill on every call.
 */
#include "pc/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <utility>

namespace pc::terminal {
namespace {

std::string Str(const char* name) {
  return WithoutPadding(tigetstr(name));
}

// tigetflag gives -1 for a name that is no boolean capability, which must not count as set.
bool Flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

std::string WithoutPadding(const char* cap) {
  std::string out;
  // tigetstr returns null for an absent capability and -1 cast to a pointer for a name that is no
  // string capability; neither may be read.
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        // The loop's ++p then steps over the ">", so "a$<5>b" becomes "ab". A "$<" that is never
        // closed is kept as text.
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Fill(const std::string& cap, int p1) {
  // The result lies in storage that a later tiparm call may reuse, hence the copy.
  const char* s = tiparm(cap.c_str(), p1);
  return s != nullptr ? std::string(s) : std::string();
}

std::string Fill(const std::string& cap, int p1, int p2) {
  const char* s = tiparm(cap.c_str(), p1, p2);
  return s != nullptr ? std::string(s) : std::string();
}

// Cuts the string into pieces, each with literal bytes and at most one number after them.
// "\E[%i%p1%d;%p2%dH" gives "\E[" with parameter 1, ";" with parameter 2 and "H" with none; Append
// with 5 and 10 then writes "\E[6;11H". Any early return leaves direct_ false, and the pieces
// gathered so far are not used.
CapFormat::CapFormat(std::string cap) : cap_(std::move(cap)) {
  Piece piece;
  int pushed = 0;
  bool used = false;
  for (std::size_t i = 0; i < cap_.size(); ++i) {
    if (cap_[i] != '%') {
      piece.bytes += cap_[i];
      continue;
    }
    if (++i == cap_.size()) return;
    const char op = cap_[i];
    if (op == '%') {
      // Applies to both parameters, so it is taken only ahead of the first %p; a later one leaves
      // the string to tiparm.
      piece.bytes += '%';
    } else if (op == 'i' && !used) {
      increment_ = true;
    } else if (op == 'p' && i + 1 < cap_.size() && (cap_[i + 1] == '1' || cap_[i + 1] == '2')) {
      pushed = cap_[++i] - '0';
      used = true;
    } else if (op == 'd' && pushed != 0) {
      piece.param = pushed;
      pieces_.push_back(std::move(piece));
      piece = Piece{};
      pushed = 0;
    } else {
      return;  // beyond the common form: tiparm
    }
  }
  pieces_.push_back(std::move(piece));
  direct_ = true;
}

namespace {

std::size_t DecimalSize(int n) {
  // Counts the sign and the first digit, then one for each division by ten: -12 gives 3.
  std::size_t size = n < 0 ? 2 : 1;
  for (n = n < 0 ? -n : n; n >= 10; n /= 10) ++size;
  return size;
}

void AppendDecimal(std::string& out, int n) {
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char digits[12];
  int count = 0;
  // Digits come out lowest first and are appended backwards; do-while lets 0 produce its one
  // digit.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

}  // namespace

void CapFormat::Append(std::string& out, int p1, int p2) const {
  if (!direct_) {
    out += Fill(cap_, p1, p2);
    return;
  }
  const int offset = increment_ ? 1 : 0;
  for (const Piece& piece : pieces_) {
    out += piece.bytes;
    if (piece.param != 0) AppendDecimal(out, (piece.param == 1 ? p1 : p2) + offset);
  }
}

// Has to mirror Append, offset included, since 9 counted from 1 becomes 10 and takes a byte more.
std::size_t CapFormat::Size(int p1, int p2) const {
  if (!direct_) return Fill(cap_, p1, p2).size();
  const int offset = increment_ ? 1 : 0;
  std::size_t size = 0;
  for (const Piece& piece : pieces_) {
    size += piece.bytes.size();
    if (piece.param != 0) size += DecimalSize((piece.param == 1 ? p1 : p2) + offset);
  }
  return size;
}

bool SgrParams(std::string_view seq, std::string_view& params) {
  if (seq.size() < 3 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return false;
  // A view into seq, valid only as long as its characters are; it is set even when the check below
  // fails. "\E[m" passes with empty parameters.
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
  caps.cub1 = Str("cub1");
  caps.cub = Str("cub");
  caps.cud1 = Str("cud1");
  caps.cud = Str("cud");
  caps.cuu1 = Str("cuu1");
  caps.cuu = Str("cuu");
  caps.cr = Str("cr");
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
  caps.xt = Flag("XT");
  caps.colors = tigetnum("colors");
  // tigetnum reports absent or unsuitable capabilities as negative numbers.
  if (caps.colors < 0) caps.colors = 0;
  // A flag in most entries; some give it as the bits per colour, or as a string of them.
  caps.rgb = Flag("RGB") || tigetnum("RGB") > 0 || !Str("RGB").empty();
  std::string_view params;
  caps.sgrOffCodes = Str("rmul") == "\x1b[24m" && SgrParams(caps.bold, params) && params == "1";
  return caps;
}

bool TerminalCaps::ForType(const char* term, TerminalCaps& caps) {
  TERMINAL* const previous = cur_term;
  int status = 0;
  // With a status pointer given, setupterm returns an error instead of printing a message and
  // exiting.
  if (setupterm(term, -1, &status) != OK) {
    set_curterm(previous);
    return false;
  }
  caps = FromTerminfo();
  // caps already holds copies, so the entry can be freed; the caller's terminal then becomes
  // current again.
  del_curterm(cur_term);
  set_curterm(previous);
  return true;
}

}  // namespace pc::terminal
