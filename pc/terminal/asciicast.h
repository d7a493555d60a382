// Terminal sessions as asciicast v2 recordings: newline-delimited JSON, a header line (the
// size, the time it began, the terminal type and the PC's sixteen colours as the theme), then
// one event a line, [seconds, code, data]: "o" what the terminal was sent, "r" a new size,
// "m" a marker at a page. Each line is written whole as it happens, so a recording cut short
// is valid up to its last whole line; the file is synced every few seconds, so one cut by a
// power loss is valid up to its last sync.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::terminal {

struct CastHeader {
  int width = 80;
  int height = 25;
  long long timestamp = -1;  // seconds since 1970; -1: left out (a recording made the same every time)
  std::string term;          // TERM of the terminal it was made for; empty: left out
};

// The header line, with the theme: the PC's colours in the terminal's numbering (ANSI's 1 is
// red, the PC's 4), light grey on black.
std::string CastHeaderLine(const CastHeader& header);
// One event line. Data is UTF-8; bytes that are not are read as Latin-1 characters.
std::string CastEventLine(double seconds, char code, std::string_view data);

// The pages a recording marks, by their side channel kind: a topic's page, a help page, the
// calculator's results (or the range panel in their place) and its narrative.
inline bool CastMarksPage(std::string_view kind) {
  return kind == "topic" || kind == "help" || kind == "results" || kind == "range" || kind == "narrative";
}

// A recording being made: lines written to the file as they come, synced every few seconds.
class CastRecorder {
 public:
  static constexpr int kSyncMs = 3000;

  CastRecorder() = default;
  ~CastRecorder() { Close(); }
  CastRecorder(const CastRecorder&) = delete;
  CastRecorder& operator=(const CastRecorder&) = delete;

  // Creates (or empties) the file; false with a one-line reason.
  bool Open(const std::string& path, std::string& error);
  // The header; the recording's clock starts here.
  void Start(const CastHeader& header);
  void Output(std::string_view bytes);
  void Resize(int cols, int rows);
  void Marker(std::string_view label);
  // Milliseconds until written lines are due to be synced; -1 when none waits.
  int MsToSync() const;
  void SyncIfDue();
  // Syncs and closes; a failure on the way is kept in error().
  void Close();
  bool recording() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  using Clock = std::chrono::steady_clock;
  void Line(const std::string& line);
  double Seconds();

  int fd_ = -1;
  std::string path_;
  std::string error_;
  Clock::time_point start_{};
  Clock::time_point dirtySince_{};
  bool dirty_ = false;
  double last_ = 0;  // times never go back
};

}  // namespace pc::terminal
