// One presenter's session: the handshake first, then the program; its output goes to the
// mirror and out as binary messages, to the presenter one at a time (a presenter who stops
// reading stops the program's output, not the server) and to each follower from a queue of its
// own (a follower who stops reading is dropped, never waited for). Binary messages from the
// presenter are keys for the pty, text messages resize it; whatever a follower sends is dropped.
// A presenter whose connection is lost may come back within the resume grace.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "serve/pty_child.h"
#include "serve/session.h"

namespace serve {
namespace {

std::string Duration(Clock::duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return std::to_string(seconds / 60) + "m" + std::to_string(seconds % 60) + "s";
}

std::string Count(int n) { return std::to_string(n) + (n == 1 ? " session" : " sessions"); }
std::string Followers(int n) { return std::to_string(n) + (n == 1 ? " follower" : " followers"); }

// The program leads its own process group, so whatever it started goes with it; until its
// setsid has run there is no such group yet, and the signal goes to the program alone.
void SignalProgram(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// A connection the page may come back to: lost, timed out, or left without saying it is done
// (a reload or a closed tab says 1001). Anything else ends the session with it.
bool MayComeBack(const Link& link) {
  if (link.reason() == "connection lost" || link.reason() == "connection timed out" ||
      link.reason().rfind("no answer to pings", 0) == 0) {
    return true;
  }
  return link.reason() == "visitor left" && link.visitorCode() != websocket::close_code::normal;
}

void Refuse(Server& server, const std::shared_ptr<Link>& link, NoPlace why) {
  Refusal refusal = RefusalOf(why, server.config());
  server.metrics().Refused(refusal.metric);
  server.LogConnection(link->peer() + " refused: " + refusal.logged);
  link->Close(std::move(refusal.close));
}

}  // namespace

void OpenWebSocket(Server& server, beast::tcp_stream&& stream, std::string peer, std::string address,
                   Connections::Ticket ticket, std::string handshake, std::string query) {
  auto link = std::make_shared<Link>(server, std::move(stream), std::move(peer), std::move(address), std::move(ticket));
  link->Accept(std::move(handshake), [&server, link, query = std::move(query)](bool accepted) {
    if (!accepted) {
      // Beast has answered what was wrong with the handshake; no program was started for it.
      server.metrics().Refused("failed");
      server.LogConnection(link->peer() + " refused: not a WebSocket handshake");
      return;
    }
    const WindowSize size = ParseWindowQuery(query);
    const std::string watch = QueryValue(query, "watch");
    const std::string resume = QueryValue(query, "resume");
    // Only running sessions are known: while the server drains they still are.
    if (!watch.empty() || !resume.empty()) {
      if (!watch.empty()) {
        if (const auto session = server.directory().Watched(watch)) {
          session->Follow(link);
        } else {
          server.LogConnection(link->peer() + " refused: no such presentation to follow");
          link->Close(close_code::kUnknownWatch);
        }
      } else if (const auto session = server.directory().Resumed(resume)) {
        session->Resume(link, size);
      } else {
        server.LogConnection(link->peer() + " refused: no such session to resume");
        link->Close(close_code::kUnknownResume);
      }
      return;
    }
    // A place is taken once the handshake has succeeded, so that handshakes under way hold none.
    if (const std::optional<NoPlace> none = server.TakeSessionPlace(link->address())) {
      Refuse(server, link, *none);
      return;
    }
    std::make_shared<WsSession>(server, link)->Start(size);
  });
}

WsSession::WsSession(Server& server, std::shared_ptr<Link> link)
    : server_(server),
      link_(std::move(link)),
      peer_(link_->peer()),
      address_(link_->address()),
      mirror_(80, 25),
      master_(server.io()),
      started_(Clock::now()),
      rate_(server.config().limits.inputBytesPerSecond, server.config().limits.inputBurst, started_),
      idle_(server.io()),
      kill_(server.io()),
      resize_(server.io()),
      grace_(server.io()) {}

void WsSession::Start(WindowSize size) {
  placeTaken_ = true;
  size_ = size;
  mirror_.Resize(size.cols, size.rows);
  const Config& config = server_.config();
  SpawnRequest launch{config.program, config.args, config.env, size_.cols, size_.rows, config.identity,
                      config.sessionLimits};
  if (!config.recordDir.empty()) {
    static unsigned long long recorded = 0;  // one thread: the sessions are counted in order
    launch.args.push_back("--record");
    launch.args.push_back(RecordingPath(config.recordDir, static_cast<long long>(std::time(nullptr)), ++recorded));
  }
  std::string error;
  int channel = -1;
  if (!Announcements::MakeChannel(channel, launch.eventsFd, error)) server_.LogConnection(peer_ + ": " + error);
  PtyChild child;
  const bool spawned = SpawnOnPty(launch, child, error);
  if (launch.eventsFd >= 0) close(launch.eventsFd);
  if (spawned && channel >= 0) {
    announcements_ = std::make_shared<Announcements>(
        server_.io(), channel, [weak = weak_from_this()](const std::string& message) {
          if (const auto self = weak.lock()) self->Control(message);
        });
  } else if (channel >= 0) {
    close(channel);
  }
  if (!spawned) {
    server_.LogConnection(peer_ + " could not be served: " + error);
    link_->Close(close_code::kCannotStart);
    link_.reset();
    placeTaken_ = false;
    server_.Finished(-1, address_);
    return;
  }
  pid_ = child.pid;
  childAlive_ = true;
  beast::error_code ec;
  master_.assign(child.master, ec);
  master_.non_blocking(true, ec);
  server_.Register(pid_, shared_from_this());
  server_.metrics().SessionStarted();
  watch_ = server_.NewId();
  resume_ = server_.NewId();
  server_.directory().Add(watch_, resume_, shared_from_this());
  server_.LogConnection(peer_ + " connected, " + Count(server_.sessions()));
  std::shared_ptr<Link> link = std::move(link_);
  Attach(std::move(link));
  ArmIdle();
  if (announcements_) announcements_->Start();
  ReadOutput();
}

// What the program says it shows (serve/announcements.h), for the presenter's page and every
// follower's: text messages among the output's binary ones.
void WsSession::Control(const std::string& message) {
  if (link_ && link_->open()) link_->Send(message, true);
  for (const auto& follower : followers_) follower->Send(message, true);
}

// Someone who starts watching now, or comes back: the last page and focus, after the screen.
void WsSession::TellCurrent(Link& link) {
  if (!announcements_) return;
  for (const std::string& message : announcements_->Current()) link.Send(message, true);
}

// The presenter's connection, new or come back: the session's keys first, then the whole
// screen as it stands (nothing yet for a program just started), then the live output.
void WsSession::Attach(std::shared_ptr<Link> link) {
  link_ = link;
  peer_ = link->peer();
  link->BecomeSession();
  link->Send(SessionMessage(watch_, resume_), true);
  if (!followers_.empty()) link->Send(FollowersMessage(followers()), true);
  std::weak_ptr<WsSession> weak = weak_from_this();
  link->OnDrained([weak, raw = link.get()] {
    const auto self = weak.lock();
    if (!self || self->link_.get() != raw || !self->waitingForPresenter_) return;
    if (const auto latency = self->latency_.Sent(Clock::now())) self->server_.metrics().KeyToFrame(*latency);
    self->waitingForPresenter_ = false;
    self->ReadOutput();
  });
  link->Listen(
      [weak, raw = link.get()](bool text, std::string&& data) {
        const auto self = weak.lock();
        if (self && self->link_.get() == raw) self->OnPresenterMessage(self->link_, text, std::move(data));
      },
      [weak, link] {
        if (const auto self = weak.lock()) self->OnPresenterGone(link);
      });
}

void WsSession::Resume(std::shared_ptr<Link> link, WindowSize size) {
  grace_.cancel();
  reason_.clear();  // the loss is made good
  if (link_) {
    // One connection a token: the newer takes over, the older is told.
    server_.LogConnection(link_->peer() + " replaced by the same session's page from " + link->peer());
    const std::shared_ptr<Link> old = std::move(link_);
    old->Close(close_code::kTakenOver);
  }
  server_.LogConnection(link->peer() + " resumed a session, " + Count(server_.sessions()));
  Attach(link);
  link->Send(mirror_.FullScreen(), false);
  TellCurrent(*link);
  if (waitingForPresenter_) {
    waitingForPresenter_ = false;
    ReadOutput();
  }
  if (size.cols != size_.cols || size.rows != size_.rows) Resize(size);
}

void WsSession::Follow(std::shared_ptr<Link> link) {
  const Limits& limits = server_.config().limits;
  if (followers() >= limits.maxFollowers) {
    server_.LogConnection(link->peer() + " refused: " + Followers(limits.maxFollowers) + " watch already");
    link->Close(close_code::kTooManyFollowers);
    return;
  }
  link->BecomeSession();
  link->LimitSendBuffer(64 * 1024);
  followers_.push_back(link);
  server_.metrics().FollowerJoined();
  link->Send(SizeMessage(size_.cols, size_.rows), true);
  link->Send(mirror_.FullScreen(), false);
  TellCurrent(*link);
  server_.LogConnection(link->peer() + " follows a session, " + Followers(followers()));
  TellFollowers();
  std::weak_ptr<WsSession> weak = weak_from_this();
  // Nothing a follower sends reaches the program: it is counted, and read only as fast as a
  // typist sends, so a flood waits in TCP rather than in the server.
  auto rate = std::make_shared<RateLimit>(limits.inputBytesPerSecond, limits.inputBurst, Clock::now());
  auto ignored = std::make_shared<unsigned long long>(0);
  link->Listen(
      [raw = link.get(), rate, ignored, metrics = &server_.metrics()](bool, std::string&& data) {
        metrics->FollowerInputIgnored(data.size());
        ++*ignored;
        raw->ReadNext(rate->Take(data.size(), Clock::now()));
      },
      [weak, link, ignored] {
        if (const auto self = weak.lock()) self->OnFollowerGone(link, *ignored);
      });
}

void WsSession::OnFollowerGone(const std::shared_ptr<Link>& link, unsigned long long ignored) {
  const auto it = std::find(followers_.begin(), followers_.end(), link);
  if (it == followers_.end()) return;
  followers_.erase(it);
  server_.metrics().FollowerLeft();
  std::string why = link->reason().empty() ? "closed" : link->reason();
  if (ignored > 0) why += ", " + std::to_string(ignored) + (ignored == 1 ? " message" : " messages") + " of input ignored";
  server_.LogConnection(link->peer() + " stopped following (" + why + "), " + Followers(followers()));
  TellFollowers();
}

// The presenter's page shows how many watch.
void WsSession::TellFollowers() {
  if (link_ && link_->open()) link_->Send(FollowersMessage(followers()), true);
}

void WsSession::OnPresenterMessage(const std::shared_ptr<Link>& link, bool text, std::string&& data) {
  const Clock::time_point now = Clock::now();
  server_.metrics().Received(data.size());
  const Clock::duration wait = rate_.Take(data.size(), now);
  if (rate_.OverFor(now) > server_.config().limits.flood) {
    End("too much input", close_code::kTooMuchInput);
    return;
  }
  if (text) {
    WindowSize size;
    if (ParseSizeMessage(data, size)) Resize(size);
    link->ReadNext(wait);
    return;
  }
  ArmIdle();  // a key; a resize alone does not keep a session
  latency_.Key(now);
  pendingInput_ = std::move(data);
  // The next message is read only when the program has these keys: a flood waits in TCP.
  asio::async_write(master_, asio::buffer(pendingInput_),
                    [link, wait](beast::error_code written, std::size_t) {
                      if (written) return;  // the program is ending; its output says so
                      link->ReadNext(wait);
                    });
}

void WsSession::OnPresenterGone(const std::shared_ptr<Link>& link) {
  if (link_ != link) return;  // one taken over: the session has another
  link_.reset();
  if (waitingForPresenter_) {
    waitingForPresenter_ = false;
    ReadOutput();
  }
  const Clock::duration grace = server_.config().limits.resumeGrace;
  if (!ending_ && grace > Clock::duration::zero() && MayComeBack(*link)) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(grace).count();
    server_.LogConnection(link->peer() + " lost its connection (" + link->reason() + "); the session waits " +
                          std::to_string(seconds) + "s for it");
    reason_ = link->reason();
    grace_.expires_after(grace);
    grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->link_) self->End("not resumed", close_code::kPresenterEnded);
    });
    return;
  }
  if (reason_.empty()) reason_ = link->reason().empty() ? "visitor left" : link->reason();
  End(reason_.c_str(), close_code::kPresenterEnded);
  MaybeFinish();
}

// The last size asked for, at most one every resizeInterval: each one has the program draw
// its whole screen again.
void WsSession::Resize(WindowSize size) {
  pendingSize_ = size;
  if (resizeArmed_) return;
  const Clock::time_point due = resized_ + server_.config().limits.resizeInterval;
  if (Clock::now() >= due) {
    ApplyResize();
    return;
  }
  resizeArmed_ = true;
  resize_.expires_at(due);
  resize_.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->resizeArmed_ = false;
    if (!ec) self->ApplyResize();
  });
}

void WsSession::ApplyResize() {
  if (!pendingSize_ || !childAlive_) return;
  const WindowSize size = *pendingSize_;
  pendingSize_.reset();
  resized_ = Clock::now();
  SetWindowSize(master_.native_handle(), size.cols, size.rows);
  if (size.cols == size_.cols && size.rows == size_.rows) return;
  size_ = size;
  mirror_.Resize(size.cols, size.rows);
  // Followers scale the program's new size to their windows.
  const auto message = std::make_shared<const std::string>(SizeMessage(size.cols, size.rows));
  for (const auto& follower : followers_) follower->Send(message, true);
}

// Read on after the program has been reaped too: what it wrote last, then the end of the pty.
void WsSession::ReadOutput() {
  if (reading_ || finished_) return;
  reading_ = true;
  master_.async_read_some(asio::buffer(output_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->reading_ = false;
    self->OnOutput(ec, n);
  });
}

void WsSession::OnOutput(beast::error_code ec, std::size_t n) {
  if (ec) {
    // EIO: every end of the pty is closed, the program is over. Its last output has been sent.
    End("program ended", close_code::kEnded);
    MaybeFinish();
    return;
  }
  // A screen update comes as many small writes: what more of it has arrived by the time the
  // server gets round to sending goes in the same message, so the browser handles one event
  // rather than dozens. No waiting for more: a key's answer goes out at once.
  outputSize_ = n;
  reading_ = true;  // the buffer is this update's until it is sent
  asio::post(server_.io(), [self = shared_from_this()] {
    self->reading_ = false;
    self->GatherAndSend();
  });
}

void WsSession::GatherAndSend() {
  beast::error_code ec;
  while (outputSize_ < output_.size()) {
    const std::size_t more =
        master_.read_some(asio::buffer(output_.data() + outputSize_, output_.size() - outputSize_), ec);
    if (ec) break;  // nothing more for now; an end of the program shows on the next read
    outputSize_ += more;
  }
  const std::string_view update(output_.data(), outputSize_);
  mirror_.Feed(update);
  const auto message = std::make_shared<const std::string>(update);
  const std::size_t bound = server_.config().limits.followerQueueBytes;
  for (const auto& follower : followers_) {
    if (!follower->open()) continue;
    if (follower->queued() + message->size() > bound) {
      server_.LogConnection(follower->peer() + " dropped: it did not keep up with the presentation");
      follower->SetReason("too slow");
      follower->Drop(close_code::kTooSlow);
      continue;
    }
    follower->Send(message, false);
  }
  server_.metrics().Sent(message->size());
  if (link_ && link_->open()) {
    latency_.Sending();
    waitingForPresenter_ = true;
    link_->Send(message, false);
    return;
  }
  ReadOutput();  // nobody to wait for; the mirror has it
}

void WsSession::ArmIdle() {
  idle_.expires_after(server_.config().limits.idle);
  idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->End("idle", close_code::kIdle);
  });
}

void WsSession::Stop(bool restarting) {
  if (restarting) {
    End("server restarting", close_code::kRestarting);
  } else {
    End("server stopping", close_code::kStopping);
  }
}

void WsSession::ChildExited(int status) {
  status_ = status;
  childAlive_ = false;
  kill_.cancel();
  MaybeFinish();
}

void WsSession::End(const char* reason, const CloseCode& code) {
  if (reason_.empty()) reason_ = reason;
  HangUp();
  idle_.cancel();
  grace_.cancel();
  if (ending_) return;
  ending_ = true;
  server_.directory().Remove(watch_, resume_);
  if (link_) link_->Close(code);
  // Followers are told after the last of the screen has reached them.
  const CloseCode& told = code.code == close_code::kStopping.code     ? close_code::kStopping
                          : code.code == close_code::kRestarting.code ? close_code::kRestarting
                                                                      : close_code::kPresenterEnded;
  for (const auto& follower : followers_) follower->Close(told);
}

void WsSession::HangUp() {
  if (hungUp_ || !childAlive_) return;
  hungUp_ = true;
  SignalProgram(pid_, SIGHUP);
  kill_.expires_after(server_.config().limits.killGrace);
  kill_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->childAlive_) SignalProgram(self->pid_, SIGKILL);
  });
}

void WsSession::MaybeFinish() {
  if (finished_ || childAlive_ || (link_ && !link_->done()) || !placeTaken_) return;
  if (link_) {
    // Closed: its handler may not have run yet.
    if (reason_.empty()) reason_ = link_->reason();
  }
  finished_ = true;
  if (announcements_) announcements_->Stop();
  idle_.cancel();
  grace_.cancel();
  resize_.cancel();
  if (!ending_) End("program ended", close_code::kEnded);
  // An end the server did not ask for is told: a forbidden system call above all.
  if (WIFSIGNALED(status_)) {
    const int sig = WTERMSIG(status_);
    if (!hungUp_ || (sig != SIGHUP && sig != SIGKILL)) {
      reason_ = sig == SIGSYS ? "program killed for a forbidden system call"
                              : "program killed by signal " + std::to_string(sig);
    }
  } else if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0 && reason_ == "program ended") {
    reason_ += " with status " + std::to_string(WEXITSTATUS(status_));
  }
  placeTaken_ = false;
  server_.metrics().Ended(reason_);
  server_.Finished(pid_, address_);
  server_.Log(peer_ + " disconnected (" + reason_ + ") after " + Duration(Clock::now() - started_) + ", " +
              Count(server_.sessions()));
}

}  // namespace serve
