/*
 * Formats a terminal session as lines of JSON and writes them to a file as they happen. Open comes
 * first, then Start, whose header must precede the events and whose clock times them. Output,
 * Resize and Marker each make an event line and give it to Line, which writes it and syncs the
 * file when the oldest unsynced line has waited long enough. A failed write closes the file and
 * keeps the reason; later events are then ignored until another Open.
 */
#include "pc/terminal/asciicast.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/codepage437.h"
#include "pc/side_channel.h"
#include "pc/terminal/cell_look.h"

namespace pc::terminal {
namespace {

std::string Hex(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
  return buf;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  uint32_t least = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) n = 2, least = 0x80;
  else if ((b & 0xF0) == 0xE0) n = 3, least = 0x800;
  else if ((b & 0xF8) == 0xF0) n = 4, least = 0x10000;
  else return 0;
  if (i + n > text.size()) return 0;
  // Shifting by the length leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for
  // three, 0x07 for four.
  uint32_t cp = b & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3Fu);
  }
  // Rejects codes written longer than needed, those beyond Unicode's end, and surrogates.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string AsUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8Length(bytes, i);
    if (n == 0) {
      // The byte's value is used as the code point, so a lone E9 becomes U+00E9, and only that
      // byte is consumed.
      out += EncodeUtf8(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// write may take only part of the bytes, so the rest is offered again. A signal just repeats the
// call; a result of 0 counts as failure, since retrying it could loop forever.
bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string CastHeaderLine(const CastHeader& header) {
  std::array<uint32_t, 16> palette{};
  // Each colour is stored under its terminal number, not its PC number: the PC's red, 4, goes to
  // slot 1.
  for (int pc = 0; pc < 16; ++pc) palette[static_cast<std::size_t>(AnsiColor(pc))] = VgaRgb(pc);
  std::string colours;
  for (uint32_t rgb : palette) colours += (colours.empty() ? "" : ":") + Hex(rgb);
  std::string line = "{\"version\": 2, \"width\": " + std::to_string(header.width) +
                     ", \"height\": " + std::to_string(header.height);
  if (header.timestamp >= 0) line += ", \"timestamp\": " + std::to_string(header.timestamp);
  if (!header.term.empty()) line += ", \"env\": {\"TERM\": \"" + JsonEscape(AsUtf8(header.term)) + "\"}";
  line += ", \"theme\": {\"fg\": \"" + Hex(VgaRgb(7)) + "\", \"bg\": \"" + Hex(VgaRgb(0)) + "\", \"palette\": \"" +
          colours + "\"}}\n";
  return line;
}

std::string CastEventLine(double seconds, char code, std::string_view data) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", seconds);
  return std::string("[") + time + ", \"" + code + "\", \"" + JsonEscape(AsUtf8(data)) + "\"]\n";
}

bool CastRecorder::Open(const std::string& path, std::string& error) {
  // Finishes a recording still in progress, so its descriptor is not lost when fd_ is replaced.
  Close();
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // what a visitor saw is not for everyone
  if (fd_ < 0) {
    error = "cannot write the recording " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  error_.clear();
  return true;
}

void CastRecorder::Start(const CastHeader& header) {
  start_ = Clock::now();
  last_ = 0;
  Line(CastHeaderLine(header));
}

double CastRecorder::Seconds() {
  const double now = std::chrono::duration<double>(Clock::now() - start_).count();
  if (now > last_) last_ = now;
  return last_;
}

void CastRecorder::Output(std::string_view bytes) {
  if (fd_ >= 0 && !bytes.empty()) Line(CastEventLine(Seconds(), 'o', bytes));
}

void CastRecorder::Resize(int cols, int rows) {
  if (fd_ >= 0) Line(CastEventLine(Seconds(), 'r', std::to_string(cols) + "x" + std::to_string(rows)));
}

void CastRecorder::Marker(std::string_view label) {
  if (fd_ >= 0) Line(CastEventLine(Seconds(), 'm', label));
}

void CastRecorder::Line(const std::string& line) {
  if (fd_ < 0) return;
  if (!WriteWhole(fd_, line)) {
    // The message is built before close, which could change errno.
    error_ = "the recording " + path_ + " stopped: " + std::strerror(errno != 0 ? errno : EIO);
    close(fd_);
    fd_ = -1;
    return;
  }
  // Only the first line after a sync sets the time. Lines at 0, 1 and 2 seconds are all due at 3;
  // restarting the wait on each line would let steady output postpone the sync without end.
  if (!dirty_) dirtySince_ = Clock::now();
  dirty_ = true;
  SyncIfDue();
}

int CastRecorder::MsToSync() const {
  if (fd_ < 0 || !dirty_) return -1;
  const auto due = dirtySince_ + std::chrono::milliseconds(kSyncMs);
  // Rounded up, so 0.4 ms left gives 1 and not 0, which would mean that the sync is due already.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

void CastRecorder::SyncIfDue() {
  // Both -1, nothing waiting, and a positive wait end here.
  if (MsToSync() != 0) return;
  fdatasync(fd_);
  dirty_ = false;
}

// A second call returns at once, so the destructor may follow an explicit Close. The descriptor is
// closed even when the sync fails, and the first failure is the one reported.
void CastRecorder::Close() {
  if (fd_ < 0) return;
  int why = 0;
  if (fdatasync(fd_) != 0 && errno != EINVAL) why = errno;  // EINVAL: a pipe, which has nothing to sync
  if (close(fd_) != 0 && why == 0) why = errno;
  if (why != 0 && error_.empty()) error_ = "the recording " + path_ + " may be incomplete: " + std::strerror(why);
  fd_ = -1;
  dirty_ = false;
}

}  // namespace pc::terminal
