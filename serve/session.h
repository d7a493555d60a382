// One presenter's session: the program on its pty, the mirror of its screen, the presenter's
// connection (which may drop and come back within the resume grace) and the followers who
// watch it. The program's output goes to the mirror, the presenter and every follower; only the
// presenter's keys reach the program.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/announcements.h"
#include "serve/follow.h"
#include "serve/mirror.h"
#include "serve/server.h"

namespace serve {

// A WebSocket upgrade handed over by the HTTP side: a new session, a follower of one (watch=ID
// in the query) or a presenter's page come back (resume=TOKEN). A failed handshake costs no
// place and no process; a refused visitor is accepted only to be told why.
void OpenWebSocket(Server& server, beast::tcp_stream&& stream, std::string peer, std::string address,
                   Connections::Ticket ticket, std::string handshake, std::string query);

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server& server, std::shared_ptr<Link> link);

  // Starts the program at the given size (the link's place taken already).
  void Start(WindowSize size);
  // The server is stopping: 1001, or kRestartCode for a restart, and the program hung up.
  void Stop(bool restarting);
  void ChildExited(int status);  // reaped
  pid_t pid() const { return pid_; }

  void Follow(std::shared_ptr<Link> link);
  void Resume(std::shared_ptr<Link> link, WindowSize size);
  int followers() const { return static_cast<int>(followers_.size()); }

 private:
  void Attach(std::shared_ptr<Link> link);
  void OnPresenterMessage(const std::shared_ptr<Link>& link, bool text, std::string&& data);
  void OnPresenterGone(const std::shared_ptr<Link>& link);
  void OnFollowerGone(const std::shared_ptr<Link>& link, unsigned long long ignored);
  void TellFollowers();
  void Control(const std::string& message);
  void TellCurrent(Link& link);
  void Resize(WindowSize size);
  void ApplyResize();
  void ReadOutput();
  void OnOutput(beast::error_code ec, std::size_t n);
  void GatherAndSend();
  void ArmIdle();
  void End(const char* reason, const CloseCode& code);
  void HangUp();
  void MaybeFinish();

  Server& server_;
  std::shared_ptr<Link> link_;  // the presenter's connection; none while it is away
  std::vector<std::shared_ptr<Link>> followers_;
  std::string peer_;
  std::string address_;  // the client's, whose share of the sessions this one is
  std::string watch_, resume_;
  WindowSize size_;
  Mirror mirror_;
  asio::posix::stream_descriptor master_;
  pid_t pid_ = -1;
  int status_ = 0;  // the program's, once reaped
  Clock::time_point started_;
  RateLimit rate_;
  KeyLatency latency_;
  asio::steady_timer idle_, kill_, resize_, grace_;
  std::optional<WindowSize> pendingSize_;
  Clock::time_point resized_{};
  bool resizeArmed_ = false;

  bool placeTaken_ = false;  // a place is this session's until MaybeFinish gives it back
  bool childAlive_ = false;
  bool reading_ = false;     // a read of the program's output is under way
  bool waitingForPresenter_ = false;  // the presenter's page has not taken the last output yet
  bool ending_ = false;
  bool hungUp_ = false;
  bool finished_ = false;
  std::string reason_;  // why the session ended, for the log

  std::array<char, 16384> output_{};
  std::size_t outputSize_ = 0;
  std::string pendingInput_;

  std::shared_ptr<Announcements> announcements_;  // the program's side channel, once it runs
};

}  // namespace serve
