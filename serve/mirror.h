// The server's copy of a session's screen: everything the program writes goes through a real
// terminal emulator (libvterm) as it goes to the page, so a follower who joins late, or a page
// that comes back after a dropped connection, can be given the whole current screen in one
// message instead of a replay of the output's history. libvterm does not report every mode a
// program may turn on (bracketed paste and the SGR mouse among them), so those are followed in
// the output itself (ModeTracker).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace serve {

// The terminal modes a program has turned on, read from its output: the private modes it sets
// and resets (CSI ? N h / l), the keypad (ESC = / ESC >) and the cursor's shape (CSI N SP q).
// A sequence split across two writes is followed all the same.
class ModeTracker {
 public:
  void Feed(std::string_view bytes);
  // The sequences that put a terminal fresh from a reset into the same modes: the screen the
  // program draws on first (the alternate one or not), the rest after the screen's cells.
  std::string ScreenMode() const;
  std::string Modes() const;

  bool mouse() const { return mouseX10_ || mouseButtons_ || mouseDrag_ || mouseAny_; }
  bool bracketedPaste() const { return paste_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool keypad() const { return keypad_; }
  bool cursorKeys() const { return cursorKeys_; }
  int cursorShape() const { return cursorShape_; }

 private:
  void Private(int mode, bool on);
  void Reset();

  enum class State : uint8_t { Ground, Escape, Csi };
  State state_ = State::Ground;
  bool private_ = false;   // CSI ? ...
  bool space_ = false;     // CSI ... SP (before the final byte)
  bool bang_ = false;      // CSI ! ...
  bool other_ = false;     // an intermediate or prefix that none of ours has
  int params_[8] = {};
  int count_ = 0;          // parameters begun

  bool cursorKeys_ = false;  // ?1
  bool cursorVisible_ = true;  // ?25
  bool cursorBlink_ = false;   // ?12
  bool mouseX10_ = false, mouseButtons_ = false, mouseDrag_ = false, mouseAny_ = false;  // ?9 ?1000 ?1002 ?1003
  bool mouseSgr_ = false;   // ?1006
  bool focus_ = false;      // ?1004
  bool paste_ = false;      // ?2004
  bool alternate_ = false;  // ?1049, ?1047 or ?47
  bool keypad_ = false;     // ESC =
  int cursorShape_ = 0;     // CSI N SP q; 0: the terminal's own
};

// Loads libvterm by its soname, once; false with the reason where it cannot be had.
bool LoadMirrorLibrary(std::string& error);

class Mirror {
 public:
  Mirror(int cols, int rows);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int cols, int rows);
  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // The whole screen as one message for a terminal in any state: a reset of its modes, the
  // program's screen mode, every cell with its colours and attributes, the program's modes and
  // the cursor where it is.
  std::string FullScreen() const;

  const ModeTracker& modes() const { return modes_; }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int cols_, rows_;
  ModeTracker modes_;
};

}  // namespace serve
