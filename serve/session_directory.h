// The sessions a follower or a returning page may ask for, by follower ID and by resume token.
// Only sessions that are running are in it: an ended one is forgotten at once.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace serve {

class WsSession;

class SessionDirectory {
 public:
  void Add(const std::string& watch, const std::string& resume, const std::shared_ptr<WsSession>& session) {
    byWatch_[watch] = session;
    byResume_[resume] = session;
  }
  void Remove(const std::string& watch, const std::string& resume) {
    byWatch_.erase(watch);
    byResume_.erase(resume);
  }
  std::shared_ptr<WsSession> Watched(const std::string& watch) const { return Find(byWatch_, watch); }
  std::shared_ptr<WsSession> Resumed(const std::string& resume) const { return Find(byResume_, resume); }

 private:
  using Map = std::unordered_map<std::string, std::weak_ptr<WsSession>>;
  static std::shared_ptr<WsSession> Find(const Map& map, const std::string& key) {
    if (key.empty()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.lock();
  }
  Map byWatch_, byResume_;
};

}  // namespace serve
