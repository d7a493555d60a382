// The compiled-in page: every file it asks for is in the table, and nothing else answers.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "serve/assets.h"

namespace {

TEST(Assets, ThePageFindsEverythingItRefersTo) {
  const serve::Asset* page = serve::FindAsset("/");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->type, "text/html; charset=utf-8");
  std::set<std::string> wanted;
  // References from the page, its script's imports and its style sheet's url()s. Each is
  // relative to the file it is in, so the page works under any base path.
  const std::regex reference(R"re((?:src|href)="([^"]*)"|from "([^"]*)"|url\("([^"]*)"\))re");
  for (const char* path : {"/", "/assets/lantern.js", "/assets/lantern.css"}) {
    const serve::Asset* asset = serve::FindAsset(path);
    ASSERT_NE(asset, nullptr) << path;
    const std::string folder = std::string(path).substr(0, std::string(path).rfind('/') + 1);
    const std::string body(asset->body);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), reference); it != std::sregex_iterator(); ++it) {
      for (std::size_t group = 1; group <= 3; ++group) {
        if (!(*it)[group].matched) continue;
        std::string ref = (*it)[group].str();
        const bool beside = !ref.empty() && ref[0] != '/' && ref.find(':') == std::string::npos &&
                            ref.find("..") == std::string::npos;
        EXPECT_TRUE(beside) << path << " refers to " << ref << " by more than its place beside it";
        if (ref.rfind("./", 0) == 0) ref.erase(0, 2);
        wanted.insert(folder + ref);
      }
    }
  }
  EXPECT_TRUE(wanted.count("/assets/xterm.mjs") && wanted.count("/assets/screen-font.ttf")) << wanted.size();
  for (const std::string& path : wanted) EXPECT_NE(serve::FindAsset(path), nullptr) << path;
}

TEST(Assets, EachIsWholeTypedAndTagged) {
  std::set<std::string> etags;
  for (const serve::Asset& asset : serve::Assets()) {
    EXPECT_FALSE(asset.body.empty()) << asset.path;
    EXPECT_FALSE(asset.type.empty()) << asset.path;
    EXPECT_EQ(asset.etag.size(), 18u) << asset.path;
    EXPECT_TRUE(etags.insert(std::string(asset.etag)).second) << asset.path;
    EXPECT_EQ(serve::FindAsset(asset.path), &asset);
  }
  // The font is TrueType, embedded byte for byte (the NULs included).
  const serve::Asset* font = serve::FindAsset("/assets/screen-font.ttf");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->body.substr(0, 4), std::string_view("\0\1\0\0", 4));
  EXPECT_GT(font->body.size(), 100000u);
  // The terminal emulator exports what the page imports.
  EXPECT_NE(serve::FindAsset("/assets/xterm.mjs")->body.find("as Terminal}"), std::string_view::npos);
}

TEST(Assets, OnlyExactPathsAnswer) {
  for (const char* path : {"", "/index.html", "/assets", "/assets/", "/assets/../assets/lantern.js",
                           "//assets/lantern.js", "/assets/lantern.js/", "/ASSETS/lantern.js", "/etc/passwd",
                           "/assets/%2e%2e/lantern.js"}) {
    EXPECT_EQ(serve::FindAsset(path), nullptr) << path;
  }
}

}  // namespace
