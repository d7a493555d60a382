// The asciicast lines the recorder writes, and the recorder's file: whole lines as they come,
// a sync due a few seconds after the first unsynced line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/terminal/asciicast.h"

namespace {

using pc::terminal::CastEventLine;
using pc::terminal::CastHeader;
using pc::terminal::CastHeaderLine;
using pc::terminal::CastRecorder;

TEST(Asciicast, EventLinesAreJsonOfUtf8) {
  EXPECT_EQ(CastEventLine(1.5, 'o', "a\x1b[0m\r\n\"\\"), "[1.500000, \"o\", \"a\\u001b[0m\\u000d\\u000a\\\"\\\\\"]\n");
  // UTF-8 as it is; a byte that starts no character is read as Latin-1 (a terminal in such a
  // locale got that character).
  EXPECT_EQ(CastEventLine(0, 'o', "\xe2\x95\x90 \xe9"), "[0.000000, \"o\", \"\xe2\x95\x90 \xc3\xa9\"]\n");
  EXPECT_EQ(CastEventLine(2, 'r', "100x32"), "[2.000000, \"r\", \"100x32\"]\n");
}

TEST(Asciicast, TheHeaderLeavesOutWhatItIsNotGiven) {
  CastHeader header;
  header.width = 80;
  header.height = 25;
  const std::string plain = CastHeaderLine(header);
  // The first 42 characters run up to the space after the height, which pins the order of version,
  // width and height.
  EXPECT_EQ(plain.substr(0, 42), "{\"version\": 2, \"width\": 80, \"height\": 25, ");
  EXPECT_EQ(plain.find("timestamp"), std::string::npos);
  EXPECT_EQ(plain.find("env"), std::string::npos);
  // Sixteen colours in the terminal's order, with red second, not in the PC's order, where blue
  // comes second.
  EXPECT_NE(plain.find("\"palette\": \"#000000:#aa0000:#00aa00:#aa5500:#0000aa:#aa00aa:#00aaaa:#aaaaaa:"
                       "#555555:#ff5555:#55ff55:#ffff55:#5555ff:#ff55ff:#55ffff:#ffffff\""),
            std::string::npos)
      << plain;
  header.timestamp = 1737800130;
  header.term = "xterm-256color";
  const std::string full = CastHeaderLine(header);
  EXPECT_NE(full.find("\"timestamp\": 1737800130, \"env\": {\"TERM\": \"xterm-256color\"}"), std::string::npos) << full;
}

TEST(Asciicast, TheRecorderWritesWholeLinesAndSyncsSoon) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array.
  char path[] = "/tmp/lantern-cast-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    CastRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    // mkstemp created the file as 0600; Open must leave it closed to group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // -1 means that no sync is due, because nothing has been written yet.
    EXPECT_EQ(recorder.MsToSync(), -1);
    recorder.Start(CastHeader{});
    const int due = recorder.MsToSync();
    // Start wrote the header line, which set the clock going. Some of kSyncMs may have passed
    // already, so the test takes a range and not an exact number.
    EXPECT_GT(due, 0);
    EXPECT_LE(due, CastRecorder::kSyncMs);
    recorder.Output("hello");
    recorder.Marker("General");
    // Written already, before any close.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    // One newline each for the header, the output and the marker.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_NE(lines.find("\"o\", \"hello\"]\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"m\", \"General\"]\n"), std::string::npos) << lines;
    recorder.Close();
    EXPECT_EQ(recorder.error(), "");
    // Close leaves nothing unsynced, so the answer is -1 again.
    EXPECT_EQ(recorder.MsToSync(), -1);
  }
  unlink(path);
  CastRecorder nowhere;
  std::string error;
  EXPECT_FALSE(nowhere.Open("/nonexistent-folder/x.cast", error));
  EXPECT_EQ(error, "cannot write the recording /nonexistent-folder/x.cast: No such file or directory");
}

}  // namespace
