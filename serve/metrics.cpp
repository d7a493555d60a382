/*
 * Keeps running totals of sessions, refusals, ends, bytes and key latencies, and writes them out
 * as one Prometheus text page. Render resets nothing, so each scrape sees totals since the start.
 * A logged end passes through EndLabel, which turns free text into one of a fixed set of labels
 * that the constructor has already seeded with zero. Open sessions, memory and the instance name
 * are not kept here; Render's caller hands them in.
 */
#include "serve/metrics.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace serve {
namespace {

constexpr std::string_view kRefusals[] = {"full", "address", "stopping", "restarting", "rate", "origin", "failed"};

// Only the start of a logged reason is compared; what follows, such as an exit status, is ignored,
// which keeps the number of series bounded.
struct EndKind {
  std::string_view logged;  // how the log's reason starts
  std::string_view label;
};
// EndLabel takes the first match. No entry begins with another's text, so order does not matter
// yet; a longer form of "connection" would have to stand before it.
constexpr EndKind kEnds[] = {
    {"program ended", "program_ended"},     {"visitor left", "visitor_left"},
    {"idle", "idle"},                       {"too much input", "too_much_input"},
    {"message too large", "message_too_large"}, {"no answer to pings", "no_pong"},
    {"connection", "connection_lost"},      {"protocol error", "protocol_error"},
    {"server stopping", "stopping"},        {"server restarting", "restarting"},
    {"program killed", "program_killed"},
};

// The shortest digits that read back as the same double, whatever the locale: 0.0025 gives
// "0.0025".
std::string Number(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "NaN";
}

void Head(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" ");
  out.append(type).append("\n");
}

// labels goes between the braces as it is: quotes and any escaping are the caller's.
void Line(std::string& out, std::string_view name, std::string_view labels, const std::string& value) {
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(value).append("\n");
}

}  // namespace

Metrics::Metrics() {
  // Every label from the start, so a rate over them never begins with a missing series.
  for (std::string_view reason : kRefusals) refused_[std::string(reason)] = 0;
  for (const EndKind& kind : kEnds) ended_[std::string(kind.label)] = 0;
  // EndLabel's fallback has no row in kEnds, so it is seeded apart.
  ended_["other"] = 0;
}

std::string_view Metrics::EndLabel(std::string_view logged) {
  for (const EndKind& kind : kEnds) {
    if (logged.substr(0, kind.logged.size()) == kind.logged) return kind.label;
  }
  return "other";
}

void Metrics::KeyToFrame(Clock::duration latency) {
  const double seconds = std::chrono::duration<double>(latency).count();
  ++latencies_;
  latencySum_ += seconds;
  // Only the first bucket that holds the value is bumped: 0.003 s goes to the 0.005 one. Above 5 s
  // none is, and only latencies_ and the sum show it.
  for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    if (seconds <= kLatencyBuckets[i]) {
      ++buckets_[i];
      break;
    }
  }
}

std::string Metrics::Render(const Now& now) const {
  std::string out;
  if (!now.instance.empty()) {
    Head(out, "lantern_info", "gauge", "The server's instance name (--instance).");
    Line(out, "lantern_info", "instance=\"" + now.instance + "\"", "1");
  }
  Head(out, "lantern_sessions", "gauge", "Sessions open now.");
  Line(out, "lantern_sessions", "", std::to_string(now.sessions));
  Head(out, "lantern_followers", "gauge", "Followers watching a session now.");
  Line(out, "lantern_followers", "", std::to_string(followers_));
  Head(out, "lantern_follower_input_ignored_total", "counter", "Messages followers sent, which reach nothing.");
  Line(out, "lantern_follower_input_ignored_total", "", std::to_string(followerInput_));
  Head(out, "lantern_sessions_started_total", "counter", "Sessions started.");
  Line(out, "lantern_sessions_started_total", "", std::to_string(started_));
  Head(out, "lantern_sessions_refused_total", "counter", "Sessions asked for and refused, by reason.");
  for (const auto& [reason, count] : refused_) {
    Line(out, "lantern_sessions_refused_total", "reason=\"" + reason + "\"", std::to_string(count));
  }
  Head(out, "lantern_sessions_ended_total", "counter", "Sessions ended, by reason.");
  for (const auto& [reason, count] : ended_) {
    Line(out, "lantern_sessions_ended_total", "reason=\"" + reason + "\"", std::to_string(count));
  }
  Head(out, "lantern_received_bytes_total", "counter", "Bytes of WebSocket messages from visitors.");
  Line(out, "lantern_received_bytes_total", "", std::to_string(received_));
  Head(out, "lantern_sent_bytes_total", "counter", "Bytes of WebSocket messages to visitors.");
  Line(out, "lantern_sent_bytes_total", "", std::to_string(sent_));
  Head(out, "lantern_key_to_frame_seconds", "histogram", "From a key's arrival to the next output sent on its session.");
  // The format wants cumulative buckets: stored counts of 2, 0, 1 are written as 2, 2, 3. The +Inf
  // line uses latencies_, which includes values over the last bound, so it equals the count line.
  unsigned long long below = 0;
  for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    below += buckets_[i];
    Line(out, "lantern_key_to_frame_seconds_bucket", "le=\"" + Number(kLatencyBuckets[i]) + "\"", std::to_string(below));
  }
  Line(out, "lantern_key_to_frame_seconds_bucket", "le=\"+Inf\"", std::to_string(latencies_));
  Line(out, "lantern_key_to_frame_seconds_sum", "", Number(latencySum_));
  Line(out, "lantern_key_to_frame_seconds_count", "", std::to_string(latencies_));
  Head(out, "process_resident_memory_bytes", "gauge", "The server's resident memory, its sessions' programs not counted.");
  Line(out, "process_resident_memory_bytes", "", std::to_string(now.residentBytes));
  return out;
}

long long ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  // Both figures are in pages, hence the page size below: 2500 resident pages of 4096 bytes give
  // 10240000.
  long long size = 0, resident = 0;
  const bool read = std::fscanf(file, "%lld %lld", &size, &resident) == 2;
  std::fclose(file);
  return read ? resident * sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace serve
