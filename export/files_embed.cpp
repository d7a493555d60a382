// Build-time tool: compiles the files the export writes beside its pages (the player, the
// screen font and their licences) into the program, as export/files.h declares them.
//   lantern_filesembed OUTPUT.cpp NAME FILE [NAME FILE ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/cpp_literal.h"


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
    tools::WriteLiteral(out, body);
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
