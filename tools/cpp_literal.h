// Build-time tools that compile files into the program write their bytes as C++ string literals.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace tools {

// A C++ string literal in lines of about 80 characters: printable ASCII as it is, every other
// byte as a three-digit octal escape (which never runs into the character after it).
inline void WriteLiteral(std::ostream& out, const std::string& body) {
  out << '"';
  std::size_t column = 0;
  for (const char ch : body) {
    if (column >= 76) {
      out << "\"\n    \"";
      column = 0;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out << ch;
      ++column;
    } else {
      out << '\\' << static_cast<char>('0' + (c >> 6)) << static_cast<char>('0' + ((c >> 3) & 7))
          << static_cast<char>('0' + (c & 7));
      column += 4;
    }
  }
  out << '"';
}

}  // namespace tools
