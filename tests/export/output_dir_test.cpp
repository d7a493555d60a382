// Writing the export's files all or nothing: into a new, an empty or (with force) a full
// folder, refusals that touch nothing, and what is left when a run does not commit.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// A new file that cannot go into place after others have (its staged file gone) takes the
// ones already placed back out, and the files they replaced come back: the folder is as it was.
TEST_F(Folder, AFailedMovePutsTheOldFilesBack) {
  Write(root + "/a.txt", "old a");
  Write(root + "/d.txt", "old d");
  Write(root + "/mine.txt", "mine");
  struct stat before {};
  ASSERT_EQ(stat((root + "/a.txt").c_str(), &before), 0);
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(root, true, error)) << error;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) ASSERT_TRUE(out.Add(name, "new", error)) << error;
    std::string staging;
    for (const std::string& name : List(root)) {
      if (name.rfind(".lantern-export-", 0) == 0) staging = root + "/" + name;
    }
    ASSERT_EQ(unlink((staging + "/c.txt").c_str()), 0);
    EXPECT_FALSE(out.Commit(error));
    EXPECT_NE(error.find("cannot move " + root + "/c.txt into place"), std::string::npos) << error;
  }
  EXPECT_EQ(List(root), (std::vector<std::string>{"a.txt", "d.txt", "mine.txt"}));
  EXPECT_EQ(Read(root + "/a.txt"), "old a");
  EXPECT_EQ(Read(root + "/d.txt"), "old d");
  struct stat after {};
  ASSERT_EQ(stat((root + "/a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the very file, not a copy";
}

// What a killed export leaves (its staging folder, some files in it, and files a commit had
// put aside) is cleared by the next run: nothing else is in the folder, so it needs no force,
// and what was put aside goes back where its name is free. A folder another export is writing
// into (locked) is refused.
TEST_F(Folder, StagingLeftByAKilledRunIsClearedAndARunningOneRefused) {
  const std::string stale = root + "/.lantern-export-Ab12Cd";
  ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
  for (int i = 0; i < 50; ++i) Write(stale + "/" + std::to_string(i) + "-part.png", "partial");
  ASSERT_EQ(mkdir((stale + "/replaced").c_str(), 0700), 0);
  Write(stale + "/replaced/kept.txt", "the user's");
  Write(stale + "/replaced/a.txt", "older a");
  Write(root + "/a.txt", "newer a");
  const std::string notOurs = root + "/.lantern-export-too-long";
  ASSERT_EQ(mkdir(notOurs.c_str(), 0700), 0);
  {
    OutputDir out;
    std::string error;
    EXPECT_FALSE(out.Open(root, false, error)) << "a.txt and a folder of another name are contents";
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
  }
  EXPECT_EQ(List(root), (std::vector<std::string>{".lantern-export-too-long", "a.txt", "kept.txt"}));
  EXPECT_EQ(Read(root + "/kept.txt"), "the user's");
  EXPECT_EQ(Read(root + "/a.txt"), "newer a");

  const std::string dir = root + "/again";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "/.lantern-export-Zz9Yy8").c_str(), 0700), 0);
  Write(dir + "/.lantern-export-Zz9Yy8/01-title.txt", "half");
  {
    OutputDir out;
    std::string error;
    ASSERT_TRUE(out.Open(dir, false, error)) << error;
    ASSERT_TRUE(out.Add("01-title.txt", "whole", error)) << error;
    ASSERT_TRUE(out.Commit(error)) << error;
  }
  EXPECT_EQ(List(dir), std::vector<std::string>{"01-title.txt"});

  const int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    OutputDir out;
    std::string error;
    EXPECT_FALSE(out.Open(dir, true, error));
    EXPECT_EQ(error, "another lantern --export is writing into " + dir);
  }
  close(held);
  EXPECT_EQ(List(dir), std::vector<std::string>{"01-title.txt"});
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
