// Writing the export's files all or nothing: into a new, an empty or (with force) a full
// folder, refusals that touch nothing, and what is left when a run does not commit.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/output_dir.h"

namespace {

using exporter::OutputDir;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lantern-out-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0); }

  // Every name in a folder, hidden ones too, sorted.
  static std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {"<missing>"};
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::string root;
};

TEST_F(Folder, NewEmptyAndForcedFolders) {
  const std::string fresh = root + "/fresh";
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(fresh, false, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "one", error)) << error;
    ASSERT_TRUE(out.Add("b.png", std::string("\0\x89PNG", 5), error)) << error;
    EXPECT_EQ(List(fresh).size(), 1u);  // only the staging folder until the commit
    ASSERT_TRUE(out.Commit(error)) << error;
  }
  EXPECT_EQ(List(fresh), (std::vector<std::string>{"a.txt", "b.png"}));
  EXPECT_EQ(Read(fresh + "/b.png"), std::string("\0\x89PNG", 5));

  const std::string empty = root + "/empty/";  // a trailing slash is fine
  ASSERT_EQ(mkdir(empty.c_str(), 0777), 0);
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(empty, false, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "two", error)) << error;
    ASSERT_TRUE(out.Commit(error)) << error;
  }
  EXPECT_EQ(List(empty), std::vector<std::string>{"a.txt"});

  // Full: refused without force and left alone; with force the same names are replaced and
  // the rest kept.
  Write(fresh + "/notes.txt", "mine");
  {
    OutputDir out;
    std::string error;
    EXPECT_FALSE(out.Open(fresh, false, error));
    EXPECT_NE(error.find("not empty; add --force"), std::string::npos) << error;
  }
  EXPECT_EQ(List(fresh), (std::vector<std::string>{"a.txt", "b.png", "notes.txt"}));
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(fresh, true, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "three", error)) << error;
    ASSERT_TRUE(out.Commit(error)) << error;
  }
  EXPECT_EQ(List(fresh), (std::vector<std::string>{"a.txt", "b.png", "notes.txt"}));
  EXPECT_EQ(Read(fresh + "/a.txt"), "three");
  EXPECT_EQ(Read(fresh + "/notes.txt"), "mine");
}

TEST_F(Folder, WithoutCommitNothingIsLeft) {
  const std::string fresh = root + "/fresh";
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(fresh, false, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "one", error)) << error;
  }
  EXPECT_EQ(List(root), std::vector<std::string>{});  // the folder it made has gone too

  const std::string kept = root + "/kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0777), 0);
  Write(kept + "/a.txt", "old");
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(kept, true, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "new", error)) << error;
  }
  EXPECT_EQ(List(kept), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Read(kept + "/a.txt"), "old");
}

TEST_F(Folder, BadTargetsAreClearErrors) {
  Write(root + "/file", "x");
  const struct {
    std::string dir;
    std::string says;
  } cases[] = {
      {"", "empty name"},
      {root + "/file", "is not a folder"},
      {root + "/missing/out", "cannot create " + root + "/missing/out: No such file or directory"},
      {root + "/file/out", "cannot use " + root + "/file/out: Not a directory"},
  };
  for (const auto& c : cases) {
    OutputDir out;
    std::string error;
    EXPECT_FALSE(out.Open(c.dir, true, error)) << c.dir;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.dir << ": " << error;
  }
  EXPECT_EQ(List(root), std::vector<std::string>{"file"});
}

// A folder where a file is to go stops the commit before anything moves.
TEST_F(Folder, AFolderInTheWayMovesNothing) {
  ASSERT_EQ(mkdir((root + "/b.txt").c_str(), 0777), 0);
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(root, true, error)) << error;
    ASSERT_TRUE(out.Add("a.txt", "one", error)) << error;
    ASSERT_TRUE(out.Add("b.txt", "two", error)) << error;
    EXPECT_FALSE(out.Commit(error));
    EXPECT_NE(error.find("b.txt: it is a folder"), std::string::npos) << error;
  }
  EXPECT_EQ(List(root), std::vector<std::string>{"b.txt"});
}

TEST(WriteWhole, AFullDeviceIsAnError) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_FALSE(exporter::WriteWhole(fd, std::string(100000, 'x')));
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

}  // namespace
