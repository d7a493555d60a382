// The screen compiler as the build runs it: a process given screen files, whose exit code and
// one-line message are what the build sees.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // -1: ended by a signal
  std::string err;
};

// Runs screenc with args and waits for it to end; only its stderr is captured. exitCode also stays
// -1 when the pipe or the spawn fails, so a test that expects 0 or 1 fails in those cases.
Outcome RunScreenc(const std::vector<std::string>& args) {
  std::vector<std::string> all = {SCREENC_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay unchanged until posix_spawn returns.
  // posix_spawn needs the list to end with a null pointer.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's write end becomes stderr, and the read end is closed because only the
  // parent reads.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: while one is open, read waits for more
  // and does not report the end.
  close(pipeFds[1]);
  Outcome out;
  char buffer[4096];
  // Reading up to the end comes before waitpid, so a child with more output than the pipe holds
  // cannot block while the parent waits for it.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.err.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  // No child exists after a failed spawn, so there is nothing to wait for.
  if (spawned != 0) return out;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
  return out;
}

std::string ScreenText(const std::string& name, const std::string& number = "5",
                       const std::string& extraKey = "") {
  return "name " + name + "\nnumber " + number + "\n" + extraKey +
         "rows 3 3\ncols 10 11\nborder 0\nmenu 0x0C\nmode 0x29\n"
         "legend\n  . 0x07\nend\nchars\n|ab|\nend\ncolors\n|..|\nend\n";
}

class Screenc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs at the same time apart; the first remove_all
    // clears what an earlier run with the same id left.
    dir = fs::temp_directory_path() /
          ("screenc_run_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& fileName, const std::string& content) {
    const fs::path path = dir / fileName;
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before screenc opens the file.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // SetUp creates dir but not this folder, so screenc is expected to create it.
  std::string Out() const { return (dir / "out").string(); }

  fs::path dir;
};

TEST_F(Screenc, CompilesGoodFilesIntoTheCatalogue) {
  const std::string a = Write("Sample.screen", ScreenText("Sample"));
  const std::string b = Write("Other.screen", ScreenText("Other", "37"));
  const Outcome o = RunScreenc({Out(), a, b});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(fs::exists(dir / "out" / "screens" / "catalogue.h"));
  EXPECT_TRUE(fs::exists(dir / "out" / "screens" / "catalogue.cpp"));
}

// Each fault is one "file:line: message" line and exit code 1, never an abort.
TEST_F(Screenc, FaultsAreOneLineWithFileAndLine) {
  struct Case {
    const char* what;
    std::string fileName;
    std::string content;  // empty: a directory of that name
    std::string message;  // after "path:"
  };
  const std::vector<Case> cases = {
      {"a directory matched by the glob", "Dir.screen", "", "1: is a directory, not a screen text file"},
      {"C++ keyword", "int.screen", ScreenText("int"), "1: name 'int' is a C++ keyword"},
      {"C++ keyword", "delete.screen", ScreenText("delete"), "1: name 'delete' is a C++ keyword"},
      {"standard macro", "NULL.screen", ScreenText("NULL"),
       "1: name 'NULL' is a name of the standard headers the catalogue includes"},
      {"type the catalogue uses", "uint8_t.screen", ScreenText("uint8_t"),
       "1: name 'uint8_t' is a name of the standard headers the catalogue includes"},
      {"the catalogue's own name", "FindScreen.screen", ScreenText("FindScreen"),
       "1: name 'FindScreen' is taken by the generated catalogue"},
      {"reserved identifier", "__Page.screen", ScreenText("__Page"),
       "1: name '__Page' is reserved in C++ (it contains '__')"},
      {"name not the file's", "Other.screen", ScreenText("Sample"),
       "1: name 'Sample' is not the file's name 'Other'"},
      {"number 0", "Sample.screen", ScreenText("Sample", "0"), "2: number must be 1-37"},
      {"number 38", "Sample.screen", ScreenText("Sample", "38"), "2: number must be 1-37"},
      {"number 255", "Sample.screen", ScreenText("Sample", "0xFF"), "2: number must be 1-37"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(": ") + c.fileName);
    // Cases share file names, and one makes a directory, so the path is cleared before and after.
    fs::remove_all(dir / c.fileName);
    std::string path;
    if (c.content.empty()) {
      fs::create_directories(dir / c.fileName);
      path = (dir / c.fileName).string();
    } else {
      path = Write(c.fileName, c.content);
    }
    const Outcome o = RunScreenc({Out(), path});
    EXPECT_EQ(o.exitCode, 1);
    // The whole of stderr is compared, so a second line or an additional message fails the case.
    EXPECT_EQ(o.err, path + ":" + c.message + "\n");
    fs::remove_all(dir / c.fileName);
  }
}

TEST_F(Screenc, ControlBytesOfTheInputAreEscapedInMessages) {
  // A stray CR and an escape sequence in a key: the terminal must not act on them.
  const std::string path = Write("Sample.screen", ScreenText("Sample", "5", "col\x1b[2J\rour 3\n"));
  const Outcome o = RunScreenc({Out(), path});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, path + ":3: unknown key 'col\\x1b[2J\\rour'\n");
  // Stops before the last byte, the newline that ends the message.
  for (std::size_t i = 0; i + 1 < o.err.size(); ++i) {
    EXPECT_GE(static_cast<unsigned char>(o.err[i]), 0x20) << "raw byte at " << i;
  }

  // A C1 control in UTF-8 (U+009B, CSI) and a bare continuation byte are escaped too.
  const std::string c1 = Write("Sample.screen", ScreenText("Sample", "5", "x\xC2\x9By\x80 1\n"));
  const Outcome o2 = RunScreenc({Out(), c1});
  EXPECT_EQ(o2.exitCode, 1);
  EXPECT_EQ(o2.err, c1 + ":3: unknown key 'x\\xc2\\x9by\\x80'\n");
}

TEST_F(Screenc, MissingFileIsReported) {
  const std::string path = (dir / "Gone.screen").string();
  const Outcome o = RunScreenc({Out(), path});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, path + ":1: cannot read: No such file or directory\n");
}

}  // namespace
