/*
 * Counts accepted connections through move-only tickets and limits WebSocket handshakes with a
 * token bucket per client. Admit fills a ticket and raises the counts; BecomeSession takes it off
 * the pending counts, and Release, also run by the destructor, takes it off the open count. Both
 * limits share one entry per client key, which is erased once it has nothing pending and a full
 * bucket.
 */
#include "serve/connections.h"

#include <arpa/inet.h>

#include <algorithm>

namespace serve {
namespace {

// The pending room PlanDescriptors asks for before it calls a plan enough, unless fewer were
// wanted.
constexpr int kFewestPending = 8;

bool IsLoopback(const std::string& address) { return IsLoopbackName(address); }

}  // namespace

// Zeroes the last eight bytes, so 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64. Text that does
// not parse as IPv6 is its own key.
std::string ClientKey(const std::string& address) {
  unsigned char bytes[16];
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
  std::fill(bytes + 8, bytes + 16, 0);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, bytes, text, sizeof text);
  return std::string(text) + "/64";
}

Connections::Ticket& Connections::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::move(other.owner_);
    key_ = std::move(other.key_);
    pending_ = other.pending_;
    other.owner_.reset();
    other.pending_ = false;
  }
  return *this;
}

void Connections::Ticket::BecomeSession() {
  if (!owner_ || !pending_) return;
  pending_ = false;
  --owner_->pending_;
  if (!key_.empty()) {
    const auto it = owner_->clients_.find(key_);
    if (it != owner_->clients_.end()) --it->second.pending;
    owner_->Forget(key_, Clock::now());
    key_.clear();
  }
}

// Does nothing on an empty ticket. The local pointer keeps the owner alive through the callback,
// which sees counts already lowered.
void Connections::Ticket::Release() {
  if (!owner_) return;
  BecomeSession();
  const std::shared_ptr<Connections> owner = std::move(owner_);
  owner_.reset();
  --owner->open_;
  if (owner->onClosed_) owner->onClosed_();
}

// A refusal leaves the caller's ticket as it was. An exempt client still counts towards the
// server-wide cap, but its key stays empty.
Connections::Admission Connections::Admit(const std::string& address, Ticket& ticket) {
  if (pending_ >= limits_.maxPending) return Admission::ServerFull;
  const bool exempt = (limits_.loopbackPendingExempt && IsLoopback(address)) ||
                      IsTrusted(address, limits_.trustedProxies);
  std::string key;
  if (!exempt) {
    key = ClientKey(address);
    const auto [it, fresh] = clients_.try_emplace(key);
    Client& client = it->second;
    if (fresh) {
      client.tokens = limits_.handshakesPerSecond;
      client.refilled = Clock::now();
    }
    if (client.pending >= limits_.pendingPerAddress) return Admission::AddressFull;
    // Counted before the old ticket is released, so Forget cannot erase this entry if both have
    // the same key.
    ++client.pending;
  }
  ticket.Release();
  ticket.owner_ = shared_from_this();
  ticket.key_ = std::move(key);
  ticket.pending_ = true;
  ++pending_;
  ++open_;
  return Admission::Admitted;
}

void Connections::Refill(Client& client, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - client.refilled).count();
  client.refilled = now;
  // The rate is also the bucket's size: at 8 a second, a quarter of a second gives back 2 tokens,
  // and never more than 8 are held.
  if (seconds > 0) client.tokens = std::min(limits_.handshakesPerSecond, client.tokens + seconds * limits_.handshakesPerSecond);
}

bool Connections::TakeHandshake(const std::string& address, Clock::time_point now) {
  if (limits_.loopbackHandshakesExempt && IsLoopback(address)) return true;
  // Sweeps before the lookup, as it could otherwise erase the entry that client refers to.
  Sweep(now);
  const std::string key = ClientKey(address);
  const auto [it, fresh] = clients_.try_emplace(key);
  Client& client = it->second;
  if (fresh) {
    client.tokens = limits_.handshakesPerSecond;
    client.refilled = now;
  } else {
    Refill(client, now);
  }
  if (client.tokens < 1) return false;
  client.tokens -= 1;
  return true;
}

int Connections::pendingFrom(const std::string& address) const {
  const auto it = clients_.find(ClientKey(address));
  return it == clients_.end() ? 0 : it->second.pending;
}

// A client with nothing open and its handshakes back in full is no longer worth a line.
void Connections::Forget(const std::string& key, Clock::time_point now) {
  const auto it = clients_.find(key);
  if (it == clients_.end() || it->second.pending > 0) return;
  Refill(it->second, now);
  // Erasing loses nothing, because a new entry starts with a full bucket too.
  if (it->second.tokens >= limits_.handshakesPerSecond) clients_.erase(it);
}

void Connections::Sweep(Clock::time_point now) {
  // Walks the whole map, so at most once a second.
  if (now - swept_ < std::chrono::seconds(1)) return;
  swept_ = now;
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client& client = it->second;
    if (client.pending == 0) Refill(client, now);
    if (client.pending == 0 && client.tokens >= limits_.handshakesPerSecond) {
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

// With a limit of 320, 100 sessions and 256 wanted, 320 - 16 - 300 leaves 4 pending, under the 8
// needed, so enough is false. If the sessions alone exceed the limit, pending is 0 and total is
// above the limit. wantedPending must not be negative, or the clamp's bounds would cross.
DescriptorPlan PlanDescriptors(long limit, int sessions, int wantedPending) {
  DescriptorPlan plan;
  plan.limit = limit;
  plan.sessions = sessions;
  const long room = limit - plan.own - kDescriptorsPerSession * sessions;
  plan.pending = static_cast<int>(std::clamp<long>(room, 0, wantedPending));
  plan.enough = plan.pending >= std::min(kFewestPending, wantedPending);
  plan.total = plan.own + kDescriptorsPerSession * sessions + plan.pending;
  return plan;
}

}  // namespace serve
