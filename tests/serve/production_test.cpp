// The server's production pieces that are plain logic: the pings' schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "serve/address_shares.h"
#include "serve/heartbeat.h"
#include "serve/ids.h"
#include "serve/metrics.h"
#include "serve/request_checks.h"

namespace {

using serve::Heartbeat;
using std::chrono::seconds;
using Action = Heartbeat::Action;

// Exercises the server's bookkeeping without a connection: when to ping or give up, how many
// sessions an address holds, which public origins count, what the metrics text says and how ids
// are built. The objects keep state from call to call, so the order of calls within a test is part
// of what is checked; between tests nothing is shared. Wherever time matters it is passed in, so
// schedules of several minutes run at once. Figure picks single values out of the rendered metrics
// for comparison.
TEST(Heartbeat, PingsEveryIntervalAndGivesUpOnAPeerThatNeverAnswers) {
  const Heartbeat::Clock::time_point t0{};
  // The first ping is due one interval after this start time, not at it.
  Heartbeat beat(seconds(15), t0);
  EXPECT_EQ(beat.patience(), seconds(60));
  EXPECT_EQ(beat.Due(), t0 + seconds(15));
  // Waking early must leave the schedule as it was: the first ping still goes out at 15 s.
  EXPECT_EQ(beat.Wake(t0 + seconds(14)), Action::None) << "woken early";
  // Unanswered pings at 15, 30, 45, 60: a minute after the first of them the peer is given up.
  for (int at = 15; at <= 60; at += 15) EXPECT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
  // The first unanswered ping went out at 15 s, and 15 + 60 = 75. A fifth ping would fall due at
  // the same moment; giving up goes first.
  EXPECT_EQ(beat.Due(), t0 + seconds(75));
  EXPECT_EQ(beat.Wake(t0 + seconds(75)), Action::GiveUp);
}

TEST(Heartbeat, APongAnswersEveryPingSoFar) {
  const Heartbeat::Clock::time_point t0{};
  Heartbeat beat(seconds(15), t0);
  // Each pong clears all pings sent before it. Without that, the peer would be given up at 75 s;
  // with a pong every 45 s the 60 s never run out.
  for (int at = 15; at <= 270; at += 15) {
    ASSERT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
    if (at % 45 == 0) beat.Answered();  // a slow peer: one pong for every third ping
  }
  // The last pong came at 270 s: the patience counts from the first ping after it, at 285 s.
  for (int at = 285; at <= 330; at += 15) EXPECT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
  // 285 + 60 = 345: the time before the last pong no longer counts.
  EXPECT_EQ(beat.Due(), t0 + seconds(345));
  EXPECT_EQ(beat.Wake(t0 + seconds(344)), Action::None);
  EXPECT_EQ(beat.Wake(t0 + seconds(345)), Action::GiveUp);
}

TEST(Heartbeat, PatienceIsAMinuteOrFourPings) {
  // The patience is four intervals but at most a minute: 4 x 1 = 4 s, 4 x 15 = 60 s, and for 120 s
  // it stays at 60.
  EXPECT_EQ(Heartbeat::Patience(seconds(1)), seconds(4));
  EXPECT_EQ(Heartbeat::Patience(seconds(15)), seconds(60));
  // Pings further apart than the patience: the deadline falls between two of them.
  const Heartbeat::Clock::time_point t0{};
  Heartbeat sparse(seconds(120), t0);
  EXPECT_EQ(sparse.Wake(t0 + seconds(120)), Action::Ping);
  // The next ping would come only at 240 s. Due gives the earlier of ping and deadline, 120 + 60 =
  // 180, so a caller that sleeps until then does not miss the deadline.
  EXPECT_EQ(sparse.Due(), t0 + seconds(180));
  EXPECT_EQ(sparse.Wake(t0 + seconds(180)), Action::GiveUp);
}

}  // namespace

namespace {

TEST(AddressShares, AFewSessionsEachTheLoopbackAndTrustedProxiesExempt) {
  // Two places for each address; true leaves the loopback uncounted, and the list names the
  // proxies that are exempt as well.
  serve::AddressShares shares(2, true, {*serve::Network::Parse("10.0.0.1")});
  EXPECT_TRUE(shares.Take("192.0.2.7"));
  EXPECT_TRUE(shares.Take("192.0.2.7"));
  EXPECT_FALSE(shares.Take("192.0.2.7"));
  EXPECT_TRUE(shares.Take("192.0.2.8")) << "each address its own share";
  // An IPv6 client is its /64.
  EXPECT_TRUE(shares.Take("2001:db8::1"));
  EXPECT_TRUE(shares.Take("2001:db8::2"));
  EXPECT_FALSE(shares.Take("2001:db8::3"));
  // This address differs in its fourth group, still within the first 64 bits, so it has a share of
  // its own.
  EXPECT_TRUE(shares.Take("2001:db8:0:1::1"));
  // Five rounds are well beyond the limit of two. Exempt addresses are not counted at all, so the
  // number held stays 0.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(shares.Take("127.0.0.1") && shares.Take("::1") && shares.Take("10.0.0.1"));
  EXPECT_EQ(shares.held("127.0.0.1"), 0);
  // Given back, a place is there again; an address with none held is forgotten.
  shares.Give("192.0.2.7");
  // Two places were held and the refused third was not counted, so one given back leaves room for
  // one. A caller should therefore give back only what Take granted.
  EXPECT_TRUE(shares.Take("192.0.2.7"));
  shares.Give("192.0.2.8");
  shares.Give("192.0.2.8");  // more than it held: no credit
  EXPECT_EQ(shares.held("192.0.2.8"), 0);
  EXPECT_EQ(shares.addressesKnown(), 3u);

  serve::AddressShares given(1, false, {});
  EXPECT_TRUE(given.Take("127.0.0.1"));
  EXPECT_FALSE(given.Take("127.0.0.1")) << "the loopback counts once a limit is given";
}

}  // namespace

namespace {

TEST(PublicOrigins, OriginsAsTheBrowserSendsThem) {
  struct Case {
    const char* url;
    const char* normal;  // empty: not an origin
  };
  // Scheme and host are lowered, a single closing slash is dropped, and so is the port that is the
  // scheme's default. Browsers leave these out of the Origin header, and without the same
  // treatment a configured origin would never match it.
  const Case cases[] = {
      {"https://example.org", "https://example.org"},
      {"HTTPS://Example.ORG/", "https://example.org"},
      {"https://example.org:443", "https://example.org"},
      {"http://example.org:80", "http://example.org"},
      {"https://example.org:8443", "https://example.org:8443"},
      {"http://192.0.2.7:8080", "http://192.0.2.7:8080"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"example.org", ""},
      {"ftp://example.org", ""},
      {"https://", ""},
      {"https://example.org/lantern/", ""},  // a path is not part of an origin
      {"https://example.org:0", ""},
      {"https://example.org:65536", ""},
      {"https://example.org:", ""},
      {"https://user@example.org", ""},
      {"https://[nothing]", ""},
      {"https://exa mple.org", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(serve::NormalOrigin(c.url), c.normal) << c.url;
}

TEST(PublicOrigins, TheirPagesOpenSessionsAndTheirNamesPassTheHostCheck) {
  serve::PublicOrigins origins;
  ASSERT_TRUE(origins.Add("https://Lantern.Example"));
  ASSERT_TRUE(origins.Add("http://[2001:db8::1]:8080"));
  EXPECT_FALSE(origins.Add("lantern.example"));
  // Add keeps the bare host for the Host check, without port or brackets, and a refused origin
  // leaves no entry.
  EXPECT_EQ(origins.hosts, (std::vector<std::string>{"lantern.example", "2001:db8::1"}));
  struct Case {
    const char* host;
    bool allowed;
  };
  // For the Host header the port does not matter: [2001:db8::1]:80 passes although its origin was
  // added with 8080. Loopback names still pass beside the added ones.
  for (const Case& c : {Case{"lantern.example", true}, Case{"LANTERN.example:443", true}, Case{"[2001:db8::1]:80", true},
                        Case{"127.0.0.1:8080", true}, Case{"other.example", false}, Case{"lantern.example.evil", false},
                        Case{"", false}}) {
    EXPECT_EQ(serve::HostAllowed(c.host, true, origins), c.allowed) << c.host;
  }
  EXPECT_FALSE(serve::HostAllowed("lantern.example", true)) << "no origins: only loopback names";
  // Whatever Host the proxy passed on.
  for (const char* host : {"127.0.0.1:8080", "lantern.example", "upstream"}) {
    EXPECT_TRUE(serve::OriginAllowed("https://lantern.example", host, origins)) << host;
    if (std::string(host) != "lantern.example") {  // where it is the Host, either scheme is its own page
      EXPECT_FALSE(serve::OriginAllowed("http://lantern.example", host, origins)) << "another scheme, another origin";
    }
    // For an origin the port does count, unlike in the Host check above.
    EXPECT_FALSE(serve::OriginAllowed("https://lantern.example:8443", host, origins));
    EXPECT_FALSE(serve::OriginAllowed("https://evil.example", host, origins));
    EXPECT_FALSE(serve::OriginAllowed("", host, origins));
  }
  EXPECT_TRUE(serve::OriginAllowed("http://127.0.0.1:8080", "127.0.0.1:8080", origins)) << "its own page still";
}

}  // namespace

namespace {

using serve::Metrics;

// The value of one line of the exposition ("name{labels} value"), or "" when it is missing.
std::string Figure(const std::string& text, const std::string& series) {
  // The line break before the name and the space after it make the match whole, so
  // "lantern_sessions" does not find "lantern_sessions_started_total". A series on the very first
  // line would be missed, but the text opens with a HELP line.
  const std::size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return "";
  // The 2 stands for the line break and the space around the name.
  const std::size_t start = at + series.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Metrics, TheTextFormatWithEveryFigure) {
  Metrics metrics;
  // Render is handed what the counters do not know: sessions open now, resident memory in bytes
  // and the instance name.
  const std::string empty = metrics.Render({0, 4096, ""});
  // Every series is there from the start, at zero.
  EXPECT_EQ(Figure(empty, "lantern_sessions_refused_total{reason=\"address\"}"), "0");
  EXPECT_EQ(Figure(empty, "lantern_sessions_ended_total{reason=\"no_pong\"}"), "0");
  EXPECT_EQ(Figure(empty, "lantern_key_to_frame_seconds_bucket{le=\"+Inf\"}"), "0");
  EXPECT_EQ(empty.find("lantern_info"), std::string::npos) << "no instance, no info";

  metrics.SessionStarted();
  metrics.SessionStarted();
  metrics.Refused("full");
  // The free text of an ending is mapped to a fixed set of labels. Unknown texts fall under
  // "other", so new wording cannot add new series.
  metrics.Ended("program ended with status 1");
  metrics.Ended("connection failed: Operation canceled");
  metrics.Ended("something new");
  metrics.Received(10);
  metrics.Sent(2000);
  metrics.Sent(48);
  metrics.FollowerJoined();
  metrics.KeyToFrame(std::chrono::microseconds(800));
  metrics.KeyToFrame(std::chrono::milliseconds(30));
  metrics.KeyToFrame(std::chrono::seconds(9));
  // The 3 sessions come from the caller and need not agree with the two started above: one is a
  // current value, the other a running total.
  const std::string text = metrics.Render({3, 1 << 20, "blue-1"});
  EXPECT_EQ(text.substr(0, text.find('\n')), "# HELP lantern_info The server's instance name (--instance).");
  const std::pair<const char*, const char*> figures[] = {
      {"lantern_info{instance=\"blue-1\"}", "1"},
      {"lantern_sessions", "3"},
      {"lantern_followers", "1"},
      {"lantern_sessions_started_total", "2"},
      {"lantern_sessions_refused_total{reason=\"full\"}", "1"},
      {"lantern_sessions_ended_total{reason=\"program_ended\"}", "1"},
      {"lantern_sessions_ended_total{reason=\"connection_lost\"}", "1"},
      {"lantern_sessions_ended_total{reason=\"other\"}", "1"},
      {"lantern_received_bytes_total", "10"},
      {"lantern_sent_bytes_total", "2048"},
      // Cumulative buckets: 0.8 ms in the first, 30 ms from 0.05 on, 9 s only in +Inf.
      {"lantern_key_to_frame_seconds_bucket{le=\"0.001\"}", "1"},
      {"lantern_key_to_frame_seconds_bucket{le=\"0.025\"}", "1"},
      {"lantern_key_to_frame_seconds_bucket{le=\"0.05\"}", "2"},
      {"lantern_key_to_frame_seconds_bucket{le=\"5\"}", "2"},
      {"lantern_key_to_frame_seconds_bucket{le=\"+Inf\"}", "3"},
      {"lantern_key_to_frame_seconds_sum", "9.0308"},
      {"lantern_key_to_frame_seconds_count", "3"},
      {"process_resident_memory_bytes", "1048576"},
  };
  for (const auto& [series, value] : figures) EXPECT_EQ(Figure(text, series), value) << series;
  EXPECT_NE(text.find("# TYPE lantern_key_to_frame_seconds histogram\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE lantern_sessions_started_total counter\n"), std::string::npos);
  // The text format requires a line break after the last line too.
  EXPECT_EQ(text.back(), '\n');
  metrics.FollowerLeft();
  metrics.FollowerLeft();  // never below none
  EXPECT_EQ(metrics.followers(), 0);
  // This reads the memory of the running test itself, so only a lower bound of 1 MiB can be
  // checked.
  EXPECT_GT(serve::ResidentBytes(), 1 << 20);
}

TEST(Metrics, AKeyIsAnsweredByTheFirstWriteBegunAfterIt) {
  using Clock = serve::KeyLatency::Clock;
  const Clock::time_point t0{};
  serve::KeyLatency latency;
  // No key is waiting when this write begins, so its end gives no latency.
  latency.Sending();  // output on its way before any key
  EXPECT_FALSE(latency.Sent(t0 + std::chrono::milliseconds(1)));
  latency.Key(t0 + std::chrono::milliseconds(10));
  latency.Key(t0 + std::chrono::milliseconds(12));  // the first key still waiting counts
  latency.Sending();
  // 15 - 10 = 5 ms, counted from the first key; the one at 12 ms is covered by the same write.
  EXPECT_EQ(latency.Sent(t0 + std::chrono::milliseconds(15)), std::chrono::milliseconds(5));
  EXPECT_FALSE(latency.Sent(t0 + std::chrono::milliseconds(16))) << "answered once";
}

}  // namespace

namespace {

TEST(Ids, TheInstanceNameADotAnd128RandomBitsInUrlSafeBase64) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = serve::NewId("blue-1");
    // The name and its dot are 7 characters. 128 bits at 6 to a digit need 22 digits, with no '='
    // padding.
    ASSERT_EQ(id.size(), 7u + 22u) << id;
    ASSERT_EQ(id.substr(0, 7), "blue-1.");
    // The search starts at 7 because the dot before the random part is not in this alphabet.
    ASSERT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 7),
              std::string::npos) << id;
    // 16 bytes end in a digit that holds their last 2 bits and 4 zero bits, as base64url has them.
    ASSERT_NE(std::string("AQgw").find(id.back()), std::string::npos) << id;
    EXPECT_EQ(serve::IdInstance(id), "blue-1");
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // Without an instance name the dot is left out too, and IdInstance finds no name to return.
  const std::string bare = serve::NewId("");
  EXPECT_EQ(bare.size(), 22u);
  EXPECT_EQ(serve::IdInstance(bare), "");

  // The last name has 26 + 6 = 32 characters, the longest allowed; the one in the next list has
  // 33.
  for (const char* name : {"a", "blue-1", "0", "abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_TRUE(serve::InstanceNameAllowed(name)) << name;
  }
  // A dot must stay forbidden in names: it separates the name from the random part, and IdInstance
  // could not tell the two apart otherwise.
  for (const char* name : {"", "Blue", "blue_1", "blue.1", "a b", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    EXPECT_FALSE(serve::InstanceNameAllowed(name)) << name;
  }
}

}  // namespace
