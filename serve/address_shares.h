// Each client address's share of the sessions (--max-per-address): a few each, so that one
// address cannot take every place. Clients are counted as the connections' caps count them (an
// IPv6 client by its /64); the loopback is exempt unless the limit was given, and a trusted
// proxy that names no client is exempt too.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "serve/connections.h"
#include "serve/request_checks.h"

namespace serve {

class AddressShares {
 public:
  AddressShares(int perAddress, bool loopbackExempt, std::vector<Network> trusted)
      : perAddress_(perAddress), loopbackExempt_(loopbackExempt), trusted_(std::move(trusted)) {}

  // A session for this client, if its share allows one more.
  bool Take(const std::string& address) {
    if (Exempt(address)) return true;
    int& held = held_[ClientKey(address)];
    if (held >= perAddress_) return false;
    ++held;
    return true;
  }
  // One of its sessions has ended.
  void Give(const std::string& address) {
    if (Exempt(address)) return;
    const auto it = held_.find(ClientKey(address));
    if (it == held_.end()) return;
    if (--it->second <= 0) held_.erase(it);
  }
  int held(const std::string& address) const {
    const auto it = held_.find(ClientKey(address));
    return it == held_.end() ? 0 : it->second;
  }
  int perAddress() const { return perAddress_; }
  std::size_t addressesKnown() const { return held_.size(); }

 private:
  bool Exempt(const std::string& address) const {
    return (loopbackExempt_ && IsLoopbackName(address)) || IsTrusted(address, trusted_);
  }

  int perAddress_;
  bool loopbackExempt_;
  std::vector<Network> trusted_;
  std::unordered_map<std::string, int> held_;
};

}  // namespace serve
