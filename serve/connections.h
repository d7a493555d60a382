// What one client may hold of the server before it has a session. Every accepted connection
// is counted from its accept to its close: against one cap on connections that are not (yet)
// a session (the page's requests, handshakes under way, refusals on their way out), and
// against its client address; and the WebSocket handshakes of a client address are counted
// against a rate.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "serve/request_checks.h"

namespace serve {

struct ConnectionLimits {
  int maxPending = 256;           // connections not (yet) a session, from all clients
  int pendingPerAddress = 32;     // from one client address
  double handshakesPerSecond = 8;  // from one client address, in bursts of as many
  bool loopbackPendingExempt = true;
  bool loopbackHandshakesExempt = true;
  std::vector<Network> trustedProxies;  // exempt from the per-address count of connections
};

// Clients are counted by address; an IPv6 client by its /64, the least a site is given.
std::string ClientKey(const std::string& address);

class Connections : public std::enable_shared_from_this<Connections> {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Admission { Admitted, ServerFull, AddressFull };

  // One accepted connection, counted until it goes.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept { *this = std::move(other); }
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { Release(); }

    // The connection is a session now: it no longer counts as pending.
    void BecomeSession();
    void Release();

   private:
    friend class Connections;
    std::shared_ptr<Connections> owner_;
    std::string key_;  // empty: not counted against an address
    bool pending_ = false;
  };

  explicit Connections(ConnectionLimits limits) : limits_(std::move(limits)) {}

  Admission Admit(const std::string& address, Ticket& ticket);
  // A WebSocket handshake from this client address, if its rate allows one now.
  bool TakeHandshake(const std::string& address, Clock::time_point now);

  int pending() const { return pending_; }
  int open() const { return open_; }
  int pendingFrom(const std::string& address) const;
  std::size_t addressesKnown() const { return clients_.size(); }
  const ConnectionLimits& limits() const { return limits_; }

  // Called whenever a connection has gone.
  void OnClosed(std::function<void()> call) { onClosed_ = std::move(call); }

 private:
  struct Client {
    int pending = 0;
    double tokens = 0;
    Clock::time_point refilled{};
  };
  void Refill(Client& client, Clock::time_point now) const;
  void Forget(const std::string& key, Clock::time_point now);
  void Sweep(Clock::time_point now);

  ConnectionLimits limits_;
  std::unordered_map<std::string, Client> clients_;
  Clock::time_point swept_{};
  int pending_ = 0;
  int open_ = 0;
  std::function<void()> onClosed_;
};

// How many descriptors the server keeps to, within its limit on open files: its own few, three
// for each session (the socket, the pty and the program's side channel) and the cap on pending
// connections, which gives way when the limit is low. enough is false when even a few pending
// connections do not fit.
inline constexpr long kDescriptorsPerSession = 3;
struct DescriptorPlan {
  long limit = 0;
  int own = 16;
  int sessions = 0;
  int pending = 0;
  long total = 0;
  bool enough = true;
};
DescriptorPlan PlanDescriptors(long limit, int sessions, int wantedPending);

}  // namespace serve
