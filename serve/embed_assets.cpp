// Build-time tool: writes the C++ source of the asset table from the page's files.
//   lantern_embed OUTPUT.cpp PATH KIND FILE [PATH KIND FILE ...]
// KIND is html, js, css, ttf, svg or txt.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cpp_literal.h"

namespace {

// The Content-Type of a kind of file; empty for an unknown kind.
std::string ContentType(const std::string& kind) {
  if (kind == "html") return "text/html; charset=utf-8";
  if (kind == "js") return "text/javascript; charset=utf-8";
  if (kind == "css") return "text/css; charset=utf-8";
  if (kind == "ttf") return "font/ttf";
  if (kind == "txt") return "text/plain; charset=utf-8";
  if (kind == "svg") return "image/svg+xml";
  return "";
}

struct Entry {
  std::string path, type, body;
};

// FNV-1a, 64 bits: the ETag only has to change when the body does.
uint64_t Hash(const std::string& body) {
  uint64_t h = 1469598103934665603ULL;
  for (const char ch : body) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ULL;
  }
  return h;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp PATH KIND FILE ...\n", argv[0]);
    return 2;
  }
  std::vector<Entry> entries;
  for (int i = 2; i < argc; i += 3) {
    std::ifstream in(argv[i + 2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i + 2]);
      return 1;
    }
    const std::string type = ContentType(argv[i + 1]);
    if (type.empty()) {
      std::fprintf(stderr, "%s: unknown kind of file '%s'\n", argv[0], argv[i + 1]);
      return 2;
    }
    entries.push_back({argv[i], type, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::ostringstream out;
  out << "// Made by lantern_embed from the page's files at build time.\n"
         "#include \"serve/assets.h\"\n\nnamespace serve {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr char kBody" << i << "[] =\n    ";
    tools::WriteLiteral(out, entries[i].body);
    out << ";\n\n";
  }
  out << "constexpr Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char etag[32];
    std::snprintf(etag, sizeof etag, "\\\"%016llx\\\"", static_cast<unsigned long long>(Hash(entries[i].body)));
    out << "    {\"" << entries[i].path << "\", \"" << entries[i].type << "\", {kBody" << i << ", "
        << entries[i].body.size() << "}, \"" << etag << "\"},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const Asset> Assets() { return kAssets; }\n\n"
         "const Asset* FindAsset(std::string_view path) {\n"
         "  for (const Asset& asset : kAssets) {\n"
         "    if (asset.path == path) return &asset;\n"
         "  }\n"
         "  return nullptr;\n}\n\n}  // namespace serve\n";
  // Written only when it changed, so the program is not relinked for nothing.
  const std::string text = out.str();
  {
    std::ifstream old(argv[1], std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == text) return 0;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << text;
  return file ? 0 : 1;
}
