// The server's command line and the checks it makes of every request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serve/options.h"
#include "serve/rate_limit.h"
#include "serve/request_checks.h"

namespace {

using serve::ServeOptions;

ServeOptions Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "lantern");
  return serve::ParseServeOptions(static_cast<int>(args.size()), args.data());
}

TEST(ServeOptions, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  };
  const Case cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"65535", true, "127.0.0.1", 65535},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"192.0.2.7:8080", true, "192.0.2.7", 8080},
      {"localhost:8080", true, "127.0.0.1", 8080},
      {"[::1]:8080", true, "::1", 8080},
      {"[::]:9000", true, "::", 9000},
      {"65536", false, "", 0},
      {"-1", false, "", 0},
      {"80x", false, "", 0},
      {"", false, "", 0},
      {"host.example:80", false, "", 0},  // no name is looked up
      {"::1:8080", false, "", 0},         // IPv6 needs its brackets
      {"[127.0.0.1]:80", false, "", 0},
      {"1.2.3:80", false, "", 0},
      {"1.2.3.4:", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address = "unset";
    uint16_t port = 1;
    EXPECT_EQ(serve::ParseListenAddress(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ServeOptions, CommandLines) {
  const ServeOptions defaults = Parse({"--serve", "8080"});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.address, "127.0.0.1");
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.maxSessions, 32);
  EXPECT_EQ(defaults.idleSeconds, 600);

  const ServeOptions all = Parse({"--max-sessions", "4", "--serve", "0.0.0.0:81", "--idle-timeout", "30"});
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.address, "0.0.0.0");
  EXPECT_EQ(all.port, 81);
  EXPECT_EQ(all.maxSessions, 4);
  EXPECT_EQ(all.idleSeconds, 30);

  EXPECT_TRUE(Parse({"--serve", "8080", "--help"}).help);
  EXPECT_EQ(defaults.tourSeconds, 0);
  EXPECT_EQ(Parse({"--serve", "8080", "--tour"}).tourSeconds, 8);
  EXPECT_EQ(Parse({"--tour", "--serve", "8080"}).tourSeconds, 8) << "a next option is no seconds";
  EXPECT_EQ(Parse({"--serve", "8080", "--tour", "12", "--max-sessions", "2"}).tourSeconds, 12);

  struct Bad {
    std::vector<const char*> args;
    const char* error;
  };
  const Bad bad[] = {
      {{"--serve"}, "option '--serve' needs a value"},
      {{"--serve", "8080", "--max-sessions"}, "option '--max-sessions' needs a value"},
      {{"--serve", "8080", "--max-sessions", "0"}, "--max-sessions takes a number from 1 to 10000"},
      {{"--serve", "8080", "--max-sessions", "3x"}, "--max-sessions takes a number from 1 to 10000"},
      {{"--serve", "8080", "--idle-timeout", "0"}, "--idle-timeout takes seconds from 1 to 604800"},
      {{"--serve", "8080", "--mono"}, "unknown option '--mono' with --serve"},
      {{"--serve", "8080", "extra"}, "unexpected argument 'extra' with --serve"},
      {{"--serve", "8080", "--serve", "8081"}, "--serve given twice"},
      {{"--serve", "8080", "--tour", "0"}, "--tour takes whole seconds from 1 to 3600, not '0'"},
      {{"--serve", "8080", "--tour", "5s"}, "--tour takes whole seconds from 1 to 3600, not '5s'"},
      {{"--serve", "8080", "--tour", "fast"}, "unexpected argument 'fast' with --serve"},
      {{"--serve", "example.org:80"},
       "'example.org:80' is not [ADDR:]PORT with a numeric address and a port up to 65535"},
  };
  for (const Bad& b : bad) EXPECT_EQ(Parse(b.args).error, b.error) << b.args.size();

  const char* plain[] = {"lantern", "--mono"};
  EXPECT_FALSE(serve::ServeRequested(2, plain));
  const char* late[] = {"lantern", "--mute", "--serve", "1"};
  EXPECT_TRUE(serve::ServeRequested(4, late));
}

TEST(ServeOptions, RecordingsAreOffUnlessAskedAndNamedByTimeAndCounter) {
  EXPECT_EQ(Parse({"--serve", "8080"}).recordDir, "");
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir", "/var/lib/lantern"}).recordDir, "/var/lib/lantern");
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir"}).error, "option '--record-dir' needs a value");
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir", ""}).error, "--record-dir needs a folder");
  // 2025-01-25 10:15:30 UTC.
  EXPECT_EQ(serve::RecordingPath("/var/lib/lantern", 1737800130, 7), "/var/lib/lantern/lantern-20250125T101530Z-000007.cast");
  EXPECT_EQ(serve::RecordingPath("rec/", 0, 1), "rec/lantern-19700101T000000Z-000001.cast");
}

TEST(RequestChecks, HostAndOrigin) {
  struct Case {
    const char* host;
    bool loopbackServer;
    bool allowed;
  };
  const Case hosts[] = {
      {"127.0.0.1:8080", true, true},   {"localhost:8080", true, true},  {"LocalHost", true, true},
      {"127.1.2.3", true, true},        {"[::1]:8080", true, true},      {"evil.example:8080", true, false},
      {"10.0.0.1:8080", true, false},   {"[::2]:8080", true, false},     {"", true, false},
      {"evil.example:8080", false, true}, {"", false, false},           {"127.0.0.1.evil:80", true, false},
  };
  for (const Case& c : hosts) {
    EXPECT_EQ(serve::HostAllowed(c.host, c.loopbackServer), c.allowed) << c.host << " " << c.loopbackServer;
  }

  struct Origin {
    const char* origin;
    const char* host;
    bool allowed;
  };
  const Origin origins[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://presentation.example", "presentation.example", true},
      {"HTTP://LOCALHOST:8080", "localhost:8080", true},
      {"", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://evil.example", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"ws://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
      {"http://", "", false},
  };
  for (const Origin& o : origins) EXPECT_EQ(serve::OriginAllowed(o.origin, o.host), o.allowed) << o.origin;
}

TEST(RequestChecks, TargetsAndWindowSizes) {
  const serve::Target target = serve::SplitTarget("/ws?cols=100&rows=30");
  EXPECT_EQ(target.path, "/ws");
  EXPECT_EQ(target.query, "cols=100&rows=30");
  EXPECT_EQ(serve::SplitTarget("/").query, "");

  struct Case {
    const char* query;
    uint16_t cols, rows;
  };
  const Case cases[] = {
      {"cols=100&rows=30", 100, 30}, {"", 80, 25},          {"rows=40", 80, 40},
      {"cols=0&rows=-3", 80, 25},    {"cols=9999999999999&rows=99999", serve::kMaxCols, serve::kMaxRows},
      {"cols=12x&rows=", 80, 25},    {"&&cols&=5&cols=60", 60, 25},
  };
  for (const Case& c : cases) {
    const serve::WindowSize size = serve::ParseWindowQuery(c.query);
    EXPECT_EQ(size.cols, c.cols) << c.query;
    EXPECT_EQ(size.rows, c.rows) << c.query;
  }

  serve::WindowSize size;
  EXPECT_TRUE(serve::ParseSizeMessage("size 120 40", size));
  EXPECT_EQ(size.cols, 120);
  EXPECT_EQ(size.rows, 40);
  EXPECT_TRUE(serve::ParseSizeMessage("size 100000 2", size));
  EXPECT_EQ(size.cols, serve::kMaxCols);
  for (const char* bad : {"size 0 10", "size 80", "resize 80 25", "size 80 25 1", "size a b", ""}) {
    EXPECT_FALSE(serve::ParseSizeMessage(bad, size)) << bad;
  }
}

TEST(RateLimit, BurstThenSteadyRate) {
  using namespace std::chrono;
  const auto t0 = serve::RateLimit::Clock::time_point{};
  serve::RateLimit rate(1000, 4000, t0);
  EXPECT_EQ(rate.Take(4000, t0), serve::RateLimit::Clock::duration::zero());  // the burst
  // 500 bytes beyond it: half a second at 1000 a second.
  EXPECT_EQ(duration_cast<milliseconds>(rate.Take(500, t0)).count(), 500);
  // A second later 1000 have come back, 500 of them owed.
  EXPECT_EQ(rate.Take(400, t0 + seconds(1)), serve::RateLimit::Clock::duration::zero());
  // A long pause refills only up to the burst.
  EXPECT_EQ(rate.Take(4000, t0 + seconds(100)), serve::RateLimit::Clock::duration::zero());
  EXPECT_GT(rate.Take(1, t0 + seconds(100)), serve::RateLimit::Clock::duration::zero());
}

TEST(RateLimit, FloodingIsBeingOverWithoutABreak) {
  using namespace std::chrono;
  const auto t0 = serve::RateLimit::Clock::time_point{};
  serve::RateLimit rate(1000, 1000, t0);
  rate.Take(1000, t0);
  EXPECT_EQ(rate.OverFor(t0 + seconds(9)), seconds(0));
  // A sender that waits as told but keeps the bucket empty.
  for (int i = 1; i <= 10; ++i) rate.Take(2000, t0 + seconds(2 * i));
  EXPECT_EQ(rate.OverFor(t0 + seconds(21)), seconds(19));
  // One message within the bucket ends the stretch.
  rate.Take(1, t0 + seconds(100));
  EXPECT_EQ(rate.OverFor(t0 + seconds(100)), seconds(0));
}

}  // namespace
