// The real program's --export, as a user runs it: the files it writes and that they are the
// tour's, the progress on a terminal, the command line's refusals, bad folders, and a full and
// a read-only disk, each leaving nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/text_page.h"
#include "export/tour.h"

namespace {

// What an export writes: three files a stop, and the folder's own (the index, the handouts,
// the recording and its player).
constexpr std::size_t kFilesWritten = 22u * 3 + 9;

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

  // The program with these arguments, no standard input, its output in files; run through a
  // command such as setpriv when one is given.
  Result Lantern(const std::string& args, const std::string& through = "") {
    const std::string cmd = through + std::string(LANTERN_BINARY) + " " + args + " </dev/null >" + root + "/.out 2>" + root + "/.err";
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

// The processor time of the children waited for so far, in seconds.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST_F(Cli, WritesEveryStopAsTheTourShowsIt) {
  // Its processor time, which a loaded machine does not stretch as it stretches the clock's.
  const double before = ChildrenCpuSeconds();
  const Result r = Lantern("--export " + root + "/pages");
  const double seconds = ChildrenCpuSeconds() - before;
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
  EXPECT_EQ(List(dir).size(), kFilesWritten + 1);  // and notes.txt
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

// An export into dir started with its standard error on the terminal slave (whose master the
// program closes), and nothing for its input and output.
pid_t ExportShowingProgressOn(int slave, int master, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    close(master);
    execl(LANTERN_BINARY, LANTERN_BINARY, "--export", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// On a terminal, a line for every stop and one that says where to look.
TEST_F(Cli, ProgressOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string dir = root + "/pages";
  const pid_t pid = ExportShowingProgressOn(slave, master, dir);
  ASSERT_GT(pid, 0);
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

// Killed part way (held, page 1 staged, by a terminal that has stopped taking its progress),
// an export leaves its staging folder; the next run clears it and needs no force.
TEST_F(Cli, AKilledExportIsNoContentsForTheNext) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Ctrl-S stops the terminal's output (IXON); a write that does not block shows it has.
  ASSERT_EQ(write(master, "\x13", 1), 1);
  const int probe = open(ttyname(slave), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (write(probe, "x", 1) == 1) ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "output never stopped";
  close(probe);

  const std::string dir = root + "/pages";
  const pid_t pid = ExportShowingProgressOn(slave, master, dir);
  ASSERT_GT(pid, 0);
  const auto staged = [&] {
    for (const std::string& name : List(dir)) {
      if (name.rfind(".lantern-export-", 0) == 0) return List(dir + "/" + name).size() >= 3;
    }
    return false;
  };
  const auto sleeping = [pid] {
    const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'S';
  };
  while (!(staged() && sleeping())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the export never stopped at its progress";
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  close(slave);
  ASSERT_EQ(List(dir).size(), 1u) << "only the staging folder is left";

  const Result r = Lantern("--export " + dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = List(dir);
  EXPECT_EQ(names.size(), kFilesWritten);
  EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }));
}

// A target that cannot be replaced part way through the files (one made immutable, or one of
// another user's in a shared folder with the sticky bit) stops the export before any file is
// replaced: every file is the very one it was.
TEST_F(Cli, AFileThatCannotBeReplacedReplacesNone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: to make a file immutable, and to run as another user";
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  const std::string dir = root + "/shared";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  std::string victim;  // the fifth stop's text: four stops' files come before it
  auto immutable = [&](bool on) {
    const int fd = open(victim.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  };
  std::map<std::string, ino_t> inodes;
  auto snapshot = [&] {
    std::map<std::string, ino_t> now;
    for (const std::string& name : List(dir)) {
      struct stat st {};
      if (stat((dir + "/" + name).c_str(), &st) == 0) now[name] = st.st_ino;
    }
    return now;
  };
  for (const std::string cause : {"immutable", "another user's"}) {
    SCOPED_TRACE(cause);
    const bool sticky = cause != "immutable";
    if (sticky && std::system((nobody + "test -x " + LANTERN_BINARY).c_str()) != 0) {
      GTEST_SKIP() << "nobody cannot run " << LANTERN_BINARY << " from where it is built";
    }
    ASSERT_EQ(std::system(("rm -rf " + dir + "/*").c_str()), 0);
    Result r = Lantern("--export " + dir, sticky ? nobody : "");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(List(dir).size(), kFilesWritten);
    const std::vector<std::string> names = List(dir);
    const auto fifth = std::find_if(names.begin(), names.end(), [](const std::string& n) {
      return n.rfind("05-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt";
    });
    ASSERT_NE(fifth, names.end());
    victim = dir + "/" + *fifth;
    if (sticky) {
      ASSERT_EQ(chown(victim.c_str(), 1, 1), 0);  // daemon's
    } else if (!immutable(true)) {
      GTEST_SKIP() << "this file system does not make files immutable (FS_IOC_SETFLAGS)";
    }
    inodes = snapshot();
    r = Lantern("--force --export " + dir, sticky ? nobody : "");
    if (!sticky) immutable(false);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot replace " + victim + ": it "), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), inodes) << "no file replaced, none added, no staging folder left";
  }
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
