// The page and its assets, compiled into the program: a request is answered from this table
// by its exact path, so nothing a visitor asks for reaches the file system.
#pragma once

#include <span>
#include <string_view>

namespace serve {

struct Asset {
  std::string_view path;  // "/" or "/assets/..."
  std::string_view type;  // the Content-Type
  std::string_view body;
  std::string_view etag;  // a quoted hash of the body
};

std::span<const Asset> Assets();

// The asset at exactly this path; nullptr when there is none.
const Asset* FindAsset(std::string_view path);

}  // namespace serve
