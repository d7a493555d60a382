// The real program's --export, as a user runs it: the files it writes and that they are the
// tour's, the progress on a terminal, the command line's refusals, bad folders, and a full and
// a read-only disk, each leaving nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/text_page.h"
#include "export/tour.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lantern-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0); }

  // The program with these arguments, no standard input, its output in files.
  Result Lantern(const std::string& args) {
    const std::string cmd = std::string(LANTERN_BINARY) + " " + args + " </dev/null >" + root + "/.out 2>" + root + "/.err";
    Result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Read(root + "/.out");
    r.err = Read(root + "/.err");
    unlink((root + "/.out").c_str());
    unlink((root + "/.err").c_str());
    return r;
  }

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

  std::string root;
};

TEST_F(Cli, WritesEveryStopAsTheTourShowsIt) {
  const auto start = std::chrono::steady_clock::now();
  const Result r = Lantern("--export " + root + "/pages");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress when standard error is no terminal
  EXPECT_EQ(r.out, "");

  std::vector<exporter::Page> pages;
  std::string error;
  ASSERT_TRUE(exporter::RunTour(pages, error)) << error;
  std::vector<std::string> expected = {"asciinema-player-LICENSE.txt", "asciinema-player.css", "asciinema-player.js",
                                       "handout.html", "handout.pdf", "index.html", "screen-font-LICENSE.txt",
                                       "screen-font.ttf", "tour.cast"};
  for (const exporter::Page& p : pages) {
    for (const char* ext : {".html", ".png", ".txt"}) expected.push_back(p.file + ext);
    EXPECT_EQ(Read(root + "/pages/" + p.file + ".txt"), exporter::ScreenText(p.screen)) << p.file;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(List(root + "/pages"), expected);  // and no staging folder left

  // The whole tour, written, in a few seconds at most (the sanitizers slow everything down):
  // most of it goes on the PDF's pictures, which libharu deflates.
#ifdef LANTERN_SANITIZED
  EXPECT_LT(seconds, 30.0);
#else
  EXPECT_LT(seconds, 4.0);
#endif
  RecordProperty("seconds", std::to_string(seconds));
}

TEST_F(Cli, AFullFolderNeedsForce) {
  const std::string dir = root + "/pages";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  std::ofstream(dir + "/01-title.txt") << "mine";
  std::ofstream(dir + "/notes.txt") << "mine";
  Result r = Lantern("--export " + dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir + " is not empty; add --force"), std::string::npos) << r.err;
  EXPECT_EQ(List(dir), (std::vector<std::string>{"01-title.txt", "notes.txt"}));

  r = Lantern("--force --export=" + dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(List(dir).size(), 22u * 3 + 9 + 1);  // the stops, the folder's own files, notes.txt
  EXPECT_EQ(Read(dir + "/notes.txt"), "mine");
  EXPECT_NE(Read(dir + "/01-title.txt"), "mine");
}

TEST_F(Cli, CommandLineAndPathErrors) {
  std::ofstream(root + "/file") << "x";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--export", 2, "--export needs the folder to write to"},
      {"--export=", 2, "--export needs the folder to write to"},
      {"--export " + root + "/a --export " + root + "/b", 2, "--export given twice"},
      {"--export " + root + "/a --mono", 2, "unknown option '--mono' with --export"},
      {"--export " + root + "/a extra", 2, "unexpected argument 'extra'"},
      {"--export " + root + "/file", 2, root + "/file is not a folder"},
      {"--export " + root + "/missing/pages", 2, "cannot create " + root + "/missing/pages: No such file or directory"},
      {"--export " + root + "/file/pages", 2, "Not a directory"},
      {"--export /proc/lantern-pages", 2, "cannot create /proc/lantern-pages"},
  };
  for (const auto& c : cases) {
    const Result r = Lantern(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(List(root), std::vector<std::string>{"file"});
}

TEST_F(Cli, HelpNamesTheExport) {
  Result r = Lantern("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--mono"), std::string::npos);
  EXPECT_NE(r.out.find("lantern --export DIR [--force]"), std::string::npos) << r.out;
  r = Lantern("--export --force");  // an option is not taken for the folder's name
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--export needs the folder to write to (write a name that starts with '-' as ./--force)"),
            std::string::npos) << r.err;
  r = Lantern("--help --export x");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("lantern --export DIR [--force]"), std::string::npos);
  EXPECT_EQ(List(root), std::vector<std::string>{});
}

// On a terminal, a line for every stop and one that says where to look.
TEST_F(Cli, ProgressOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string dir = root + "/pages";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    close(master);
    execl(LANTERN_BINARY, LANTERN_BINARY, "--export", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string shown;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    shown.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  const std::regex line(R"(lantern: +\d+/22 \d\d-[a-z-]+\r?\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(shown.begin(), shown.end(), line), std::sregex_iterator()), 22) << shown;
  EXPECT_NE(shown.find(" 1/22 01-title"), std::string::npos) << shown;
  EXPECT_NE(shown.find("22 screens written; open " + dir + "/index.html"), std::string::npos) << shown;
}

// A small disk of its own in a mount namespace: full part way through, or read-only.
// Skipped only where this system lets no test mount one.
TEST_F(Cli, FullAndReadOnlyDisksLeaveNothingBehind) {
  const std::string disk = root + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
  const std::string script = root + "/disk.sh";
  std::ofstream(script) << "set -u\n"
                           "mount -t tmpfs -o \"$1\" tmpfs \"$DISK\" || exit 99\n"
                           "[ \"$2\" = existing ] && { mkdir \"$DISK/pages\" || exit 99; }\n"
                           "\"$LANTERN\" --export \"$DISK/pages\" 2>\"$ROOT/err\"\n"
                           "echo $? >\"$ROOT/status\"\n"
                           "find \"$DISK\" -mindepth 1 >\"$ROOT/left\"\n";
  const struct {
    const char* options;
    const char* target;
    const char* says;
    std::string left;
  } cases[] = {
      {"size=128k", "new", "No space left on device", ""},
      {"size=128k", "existing", "No space left on device", disk + "/pages\n"},
      {"ro,size=128k", "new", "cannot create", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.target);
    const std::string cmd = "DISK=" + disk + " ROOT=" + root + " LANTERN=" + LANTERN_BINARY +
                            " unshare -rm sh " + script + " " + c.options + " " + c.target + " >/dev/null 2>&1";
    const int raw = std::system(cmd.c_str());
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) GTEST_SKIP() << "no mount namespace with a tmpfs here (unshare -rm)";
    EXPECT_EQ(Read(root + "/status"), "2\n");
    const std::string err = Read(root + "/err");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(Read(root + "/left"), c.left);
  }
  EXPECT_EQ(List(disk), std::vector<std::string>{});  // the disk was the namespace's alone
}

}  // namespace
