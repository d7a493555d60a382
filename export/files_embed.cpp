// Build-time tool: compiles the files the export writes beside its pages (the player, the
// screen font and their licences) into the program, as export/files.h declares them.
//   lantern_filesembed OUTPUT.cpp NAME FILE [NAME FILE ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// A C++ string literal in lines of about 80 characters: printable ASCII as it is, every other
// byte as a three-digit octal escape (which never runs into the character after it).
void WriteLiteral(std::ostream& out, const std::string& body) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp NAME FILE ...\n", argv[0]);
    return 2;
  }
  std::ostringstream out;
  out << "// Made by lantern_filesembed at build time.\n#include \"export/files.h\"\n\nnamespace exporter {\n"
         "namespace {\n\n";
  std::ostringstream table;
  for (int i = 2; i < argc; i += 2) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i + 1]);
      return 1;
    }
    const std::string body(std::istreambuf_iterator<char>(in), {});
    out << "constexpr char kBody" << i << "[] =\n    ";
    WriteLiteral(out, body);
    out << ";\n\n";
    table << "    {\"" << argv[i] << "\", {kBody" << i << ", " << body.size() << "}},\n";
  }
  out << "constexpr EmbeddedFile kFiles[] = {\n" << table.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> EmbeddedFiles() { return kFiles; }\n\n}  // namespace exporter\n";
  const std::string text = out.str();
  {
    std::ifstream old(argv[1], std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == text) return 0;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << text;
  return file ? 0 : 1;
}
