// The server's command line and the checks it makes of every request.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "serve/options.h"
#include "serve/rate_limit.h"
#include "serve/request_checks.h"

namespace {

using serve::ServeOptions;

// Checks how command lines become options and how single request fields are judged, mostly from
// tables of input and expected result. Command lines go through Parse, which puts a program name
// in front as argv[0] and returns the whole options object; a refused line shows as a non-empty
// error. The request checks take plain strings, and the rate limit takes its time from the caller,
// so no test here opens a socket or sleeps. Each test builds its own objects, so the tests can run
// in any order. Error texts are compared whole, so rewording a message means changing its row here
// too.
ServeOptions Parse(std::vector<const char*> args) {
  // The vector is a copy of the caller's, so the added name never reaches the rows of the tables
  // below.
  args.insert(args.begin(), "lantern");
  // Unlike the argv of main, this array has no null pointer after its last entry, so the parser
  // may read no further than argc.
  return serve::ParseServeOptions(static_cast<int>(args.size()), args.data());
}

// A bare port means loopback only, and "localhost" is accepted as another spelling of 127.0.0.1.
// Port 0 is valid and 65535 is the last one: 65536 would wrap to 0 in a uint16_t, so it has to be
// refused before it is narrowed.
TEST(ServeOptions, ListenAddresses) {
  // The address and port of a row count only when ok is true; in refused rows they are fillers.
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
    // No row expects "unset" or port 1, so a call that returned true without setting both results
    // would fail below.
    std::string address = "unset";
    uint16_t port = 1;
    EXPECT_EQ(serve::ParseListenAddress(c.text, address, port), c.ok) << c.text;
    // After a refusal the two results are not looked at, so callers should not count on what they
    // hold.
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ServeOptions, CommandLines) {
  // This smallest valid line is kept as the baseline: the later checks of default values all read
  // from it.
  const ServeOptions defaults = Parse({"--serve", "8080"});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.address, "127.0.0.1");
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.maxSessions, 32);
  EXPECT_EQ(defaults.idleSeconds, 600);

  // Options stand on both sides of --serve here, so their order must not matter.
  const ServeOptions all = Parse({"--max-sessions", "4", "--serve", "0.0.0.0:81", "--idle-timeout", "30"});
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.address, "0.0.0.0");
  EXPECT_EQ(all.port, 81);
  EXPECT_EQ(all.maxSessions, 4);
  EXPECT_EQ(all.idleSeconds, 30);

  EXPECT_TRUE(Parse({"--serve", "8080", "--help"}).help);
  EXPECT_EQ(defaults.tourSeconds, 0);
  // The value of --tour is optional. At the end of the line or before another option it is 8
  // seconds, and a number after it replaces that. In the table below "0" and "5s" are taken as its
  // value and refused, while "fast" is left over as a stray argument, hence the different message.
  EXPECT_EQ(Parse({"--serve", "8080", "--tour"}).tourSeconds, 8);
  EXPECT_EQ(Parse({"--tour", "--serve", "8080"}).tourSeconds, 8) << "a next option is no seconds";
  EXPECT_EQ(Parse({"--serve", "8080", "--tour", "12", "--max-sessions", "2"}).tourSeconds, 12);

  // The arguments leave out the program name, which Parse adds.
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
      // What the command line held is shown, never played to the terminal.
      {{"--serve", "8080", "\x1b[2J"}, "unexpected argument '\\e[2J' with --serve"},
      {{"--serve", "\x1b]0;x\a"}, "'\\e]0;x\\a' is not [ADDR:]PORT with a numeric address and a port up to 65535"},
  };
  // A row may hold a single argument, so the count is printed on failure rather than a fixed
  // element.
  for (const Bad& b : bad) EXPECT_EQ(Parse(b.args).error, b.error) << b.args.size();

  // --trust-proxy may be repeated and gathers its values, unlike --serve, where a second one is an
  // error.
  const ServeOptions guarded = Parse({"--serve", "8080", "--request-timeout", "5", "--max-pending-per-address", "4",
                                      "--trust-proxy", "127.0.0.1", "--trust-proxy", "10.0.0.0/8",
                                      "--session-user", "lantern-web", "--handshake-rate", "2"});
  EXPECT_EQ(guarded.error, "");
  EXPECT_EQ(guarded.requestSeconds, 5);
  EXPECT_EQ(guarded.pendingPerAddress, 4);
  EXPECT_EQ(guarded.handshakeRate, 2);
  // The flags tell a value that was typed from a default, which the number alone cannot do.
  EXPECT_TRUE(guarded.pendingGiven && guarded.rateGiven);
  EXPECT_EQ(guarded.trustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8"}));
  EXPECT_EQ(guarded.sessionUser, "lantern-web");
  EXPECT_FALSE(defaults.pendingGiven || defaults.rateGiven);
  EXPECT_EQ(defaults.requestSeconds, 30);
  EXPECT_TRUE(defaults.trustedProxies.empty());
  // A value that starts with '-' still belongs to the option before it: "-x" is refused as a user
  // name, not reported as an unknown option.
  const Bad badGuards[] = {
      {{"--serve", "8080", "--request-timeout", "0"}, "--request-timeout takes seconds from 1 to 3600"},
      {{"--serve", "8080", "--max-pending-per-address", "0"},
       "--max-pending-per-address takes a number from 1 to 10000"},
      {{"--serve", "8080", "--handshake-rate", "x"}, "--handshake-rate takes a number from 1 to 10000"},
      {{"--serve", "8080", "--trust-proxy", "proxy.example"},
       "--trust-proxy takes a numeric address or ADDR/BITS, not 'proxy.example'"},
      {{"--serve", "8080", "--trust-proxy", "10.0.0.0/33"},
       "--trust-proxy takes a numeric address or ADDR/BITS, not '10.0.0.0/33'"},
      {{"--serve", "8080", "--session-user", "-x"}, "--session-user takes a user name, not '-x'"},
      {{"--serve", "8080", "--session-user", "a b"}, "--session-user takes a user name, not 'a b'"},
      {{"--serve", "8080", "--trust-proxy"}, "option '--trust-proxy' needs a value"},
  };
  // Every row starts with --serve 8080, so args[2] is the option under test. A shorter row would
  // be read past its end.
  for (const Bad& b : badGuards) EXPECT_EQ(Parse(b.args).error, b.error) << b.args[2];

  EXPECT_EQ(defaults.sessionsPerAddress, 4);
  // Someone who types 4, the default, gets the same number as someone who types nothing; only this
  // flag differs.
  EXPECT_FALSE(defaults.sessionsPerAddressGiven);
  const ServeOptions shared = Parse({"--serve", "8080", "--max-per-address", "2"});
  EXPECT_TRUE(shared.sessionsPerAddress == 2 && shared.sessionsPerAddressGiven);
  EXPECT_EQ(Parse({"--serve", "8080", "--max-per-address", "0"}).error, "--max-per-address takes a number from 1 to 10000");
  // Origins gather like the trusted proxies, and their order is kept.
  EXPECT_EQ(Parse({"--serve", "8080", "--origin", "https://a.example", "--origin", "http://b.example:81"}).origins,
            (std::vector<std::string>{"https://a.example", "http://b.example:81"}));
  EXPECT_EQ(Parse({"--serve", "8080", "--origin", "a.example"}).error,
            "--origin takes an origin such as https://example.org or http://192.0.2.7:8080, not 'a.example'");
  EXPECT_EQ(defaults.drainSeconds, 10);
  // Zero is in range for --drain and --ping, while --idle-timeout and --request-timeout start at
  // 1.
  EXPECT_EQ(Parse({"--serve", "8080", "--drain", "0"}).drainSeconds, 0);
  EXPECT_EQ(Parse({"--serve", "8080", "--drain", "3601"}).error, "--drain takes seconds from 0 to 3600");
  EXPECT_EQ(defaults.metricsAddress, "");
  const ServeOptions metrics = Parse({"--serve", "8080", "--metrics", "[::1]:9100"});
  EXPECT_TRUE(metrics.metricsAddress == "::1" && metrics.metricsPort == 9100) << metrics.error;
  EXPECT_EQ(Parse({"--serve", "8080", "--metrics", "9100"}).metricsAddress, "127.0.0.1");
  // Port 0 asks the system for a free port, so equal text here is no clash.
  EXPECT_EQ(Parse({"--serve", "0", "--metrics", "0"}).error, "") << "two free ports are two ports";
  EXPECT_EQ(Parse({"--metrics", "8080", "--serve", "localhost:8080"}).error,
            "--metrics needs an address or port of its own, not the one --serve listens on");
  EXPECT_EQ(Parse({"--serve", "8080", "--metrics", "host:9100"}).error,
            "--metrics takes [ADDR:]PORT with a numeric address, not 'host:9100'");
  EXPECT_EQ(defaults.instance, "");
  EXPECT_EQ(Parse({"--serve", "8080", "--instance", "blue-1"}).instance, "blue-1");
  EXPECT_EQ(Parse({"--serve", "8080", "--instance", "Blue"}).error,
            "--instance takes a name of 1 to 32 lower-case letters, digits and '-', not 'Blue'");
  EXPECT_EQ(defaults.pingSeconds, 15);
  EXPECT_EQ(Parse({"--serve", "8080", "--ping", "0"}).pingSeconds, 0);
  // "-1" is read as the value and fails the range, rather than being taken for an option.
  EXPECT_EQ(Parse({"--serve", "8080", "--ping", "-1"}).error, "--ping takes seconds from 0 to 3600");

  EXPECT_EQ(defaults.basePath, "/");
  EXPECT_EQ(Parse({"--serve", "8080", "--base-path", "/lantern/"}).basePath, "/lantern/");
  // A lone "/" is both the first and the last slash, so it passes.
  for (const char* path : {"/", "/lantern/", "/a/b-c/d_e.f~g/", "/v2/"}) {
    EXPECT_TRUE(serve::BasePathAllowed(path)) << path;
  }
  // Checking the characters is not enough: "/../", "/./" and "/a//b/" use only allowed ones, and
  // are refused for their dot or empty segments. Percent escapes are refused rather than decoded.
  for (const char* path : {"", "lantern/", "/lantern", "//", "/a//b/", "/../", "/a/../", "/./", "/a b/", "/a%2f/",
                          "/a?b/", "/a#/", "/\xc3\xa9/", "/a;b/"}) {
    EXPECT_FALSE(serve::BasePathAllowed(path)) << path;
  }
  EXPECT_EQ(Parse({"--serve", "8080", "--base-path", "/lantern"}).error,
            "--base-path takes a path that starts and ends with '/', of letters, digits and '-._~' between them, "
            "not '/lantern'");

  // ServeRequested looks through all the arguments: in the second list --serve comes after --mute
  // and is still found. The counts passed are written by hand and must match the lengths of the
  // arrays.
  const char* plain[] = {"lantern", "--mono"};
  EXPECT_FALSE(serve::ServeRequested(2, plain));
  const char* late[] = {"lantern", "--mute", "--serve", "1"};
  EXPECT_TRUE(serve::ServeRequested(4, late));
}

// A recording's path is the folder, the start time in UTC and a counter padded to six digits. The
// time is in whole seconds, so two recordings begun in the same second differ only by the counter.
TEST(ServeOptions, RecordingsAreOffUnlessAskedAndNamedByTimeAndCounter) {
  EXPECT_EQ(Parse({"--serve", "8080"}).recordDir, "");
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir", "/var/lib/lantern"}).recordDir, "/var/lib/lantern");
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir"}).error, "option '--record-dir' needs a value");
  // An empty folder cannot be accepted: recordDir is also empty when the option is absent, so the
  // two could not be told apart.
  EXPECT_EQ(Parse({"--serve", "8080", "--record-dir", ""}).error, "--record-dir needs a folder");
  // 2025-01-25 10:15:30 UTC.
  EXPECT_EQ(serve::RecordingPath("/var/lib/lantern", 1737800130, 7), "/var/lib/lantern/lantern-20250125T101530Z-000007.cast");
  // A folder that already ends in a slash gets no second one.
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

// The target is cut at the '?', which belongs to neither part; without one the query is empty.
TEST(RequestChecks, TargetsAndWindowSizes) {
  const serve::Target target = serve::SplitTarget("/ws?cols=100&rows=30");
  EXPECT_EQ(target.path, "/ws");
  EXPECT_EQ(target.query, "cols=100&rows=30");
  EXPECT_EQ(serve::SplitTarget("/").query, "");

  struct Case {
    const char* query;
    uint16_t cols, rows;
  };
  // Each side falls back on its own, to 80 columns or 25 rows, when it is missing, malformed or
  // below 1. Too large a number is cut to the maximum instead, even one that does not fit 32 bits.
  // In the last row the empty pieces, the name without a value and the value without a name are
  // passed over, and cols=60 still counts.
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
  // A size message is stricter than the query: a bad number refuses the whole message instead of
  // falling back to a default. Only numbers that are too large are still cut to the maximum.
  EXPECT_TRUE(serve::ParseSizeMessage("size 120 40", size));
  EXPECT_EQ(size.cols, 120);
  EXPECT_EQ(size.rows, 40);
  EXPECT_TRUE(serve::ParseSizeMessage("size 100000 2", size));
  EXPECT_EQ(size.cols, serve::kMaxCols);
  // The content of size after a refusal is not checked, so a caller should use it only when the
  // call returned true.
  for (const char* bad : {"size 0 10", "size 80", "resize 80 25", "size 80 25 1", "size a b", ""}) {
    EXPECT_FALSE(serve::ParseSizeMessage(bad, size)) << bad;
  }
}

// Only the single coding "chunked" passes, with case and outer spaces ignored. Lists are refused
// even when chunked comes last. An empty value is refused too, so the check suits only requests
// that carry the header.
TEST(RequestChecks, TransferEncodingAndCloseCodes) {
  for (const char* plain : {"chunked", "Chunked", " chunked ", "CHUNKED"}) {
    EXPECT_TRUE(serve::TransferEncodingAllowed(plain)) << plain;
  }
  for (const char* other : {"xchunked", "chunked, gzip", "gzip, chunked", "gzip", "identity", "", "chunked;q=1",
                            "chunked,"}) {
    EXPECT_FALSE(serve::TransferEncodingAllowed(other)) << other;
  }
  struct Code {
    uint16_t code;
    bool allowed;
  };
  // The rows sit on both sides of each limit of the WebSocket close codes: 999 and 1000, 2999 and
  // 3000, 4999 and 5000. 1005, 1006 and 1015 lie among the valid numbers but must not appear in a
  // close frame.
  const Code codes[] = {{999, false},  {1000, true},  {1003, true},  {1004, false}, {1005, false},
                        {1006, false}, {1007, true},  {1014, true},  {1015, false}, {1016, false},
                        {2999, false}, {3000, true},  {4999, true},  {5000, false}, {65535, false}};
  for (const Code& c : codes) EXPECT_EQ(serve::CloseCodeAllowed(c.code), c.allowed) << c.code;
}

TEST(RequestChecks, AddressesAndNetworks) {
  struct Normal {
    const char* text;
    const char* normal;
  };
  // Spaces, ports and brackets are dropped, and an IPv4 address mapped into IPv6 becomes plain
  // IPv4. One client thus has one spelling and can be compared as text; an empty result means
  // there was no address.
  const Normal normals[] = {
      {"192.0.2.7", "192.0.2.7"},       {" 192.0.2.7 ", "192.0.2.7"},     {"192.0.2.7:8080", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"}, {"[2001:DB8::1]:443", "2001:db8::1"}, {"2001:db8:0:0::1", "2001:db8::1"},
      {"unknown", ""},                   {"", ""},                           {"192.0.2", ""},
      {"_hidden", ""},                   {"[::1", ""},
  };
  for (const Normal& n : normals) EXPECT_EQ(serve::NormalAddress(n.text), n.normal) << n.text;

  struct Contains {
    const char* network;
    const char* address;
    bool inside;
  };
  const Contains cases[] = {
      {"10.0.0.0/8", "10.200.3.4", true},       {"10.0.0.0/8", "11.0.0.1", false},
      {"192.0.2.7", "192.0.2.7", true},         {"192.0.2.7", "192.0.2.8", false},
      {"192.0.2.0/25", "192.0.2.127", true},    {"192.0.2.0/25", "192.0.2.128", false},
      {"0.0.0.0/0", "203.0.113.1", true},       {"0.0.0.0/0", "2001:db8::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true}, {"2001:db8::/32", "2001:db9::1", false},
      {"::1", "::1", true},                     {"::1", "127.0.0.1", false},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
  };
  for (const Contains& c : cases) {
    const std::optional<serve::Network> network = serve::Network::Parse(c.network);
    // This has to stop the test: reading an empty optional in the next line would be undefined.
    ASSERT_TRUE(network.has_value()) << c.network;
    EXPECT_EQ(network->Contains(c.address), c.inside) << c.network << " " << c.address;
  }
  // The bit count goes up to 32 for IPv4 and 128 for IPv6. A slash with nothing after it is an
  // error, not a single address.
  for (const char* bad : {"", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0.0/-1", "localhost", "10.0.0.0/8x"}) {
    EXPECT_FALSE(serve::Network::Parse(bad).has_value()) << bad;
  }
}

// The forwarded list counts only when the peer itself is a trusted proxy. It is then read from the
// right, because each proxy appends the address it saw; trusted addresses are stepped over and the
// first other one is the client. Empty entries are skipped, but an entry that is no address ends
// the search with the peer.
TEST(RequestChecks, ClientBehindATrustedProxy) {
  const std::vector<serve::Network> trusted = {*serve::Network::Parse("127.0.0.1"),
                                               *serve::Network::Parse("10.0.0.0/8")};
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  };
  const Case cases[] = {
      {"192.0.2.7", "203.0.113.9", "192.0.2.7"},          // not a proxy of ours: its own client
      {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"127.0.0.1", "", "127.0.0.1"},                     // a proxy that names no client
      {"127.0.0.1", "198.51.100.1, 203.0.113.9", "203.0.113.9"},  // what the client wrote is left of it
      {"127.0.0.1", "203.0.113.9, 10.1.2.3", "203.0.113.9"},      // through two proxies of ours
      {"127.0.0.1", "10.9.9.9, 10.1.2.3", "10.9.9.9"},            // all ours: the first
      {"127.0.0.1", "203.0.113.9, unknown", "127.0.0.1"},         // not an address: the proxy itself
      {"127.0.0.1", "203.0.113.9,,  ", "203.0.113.9"},
      {"127.0.0.1", "[2001:db8::7]:1234", "2001:db8::7"},
      {"::ffff:127.0.0.1", "203.0.113.9", "203.0.113.9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve::ClientAddress(c.peer, c.forwardedFor, trusted), c.client) << c.peer << " / " << c.forwardedFor;
  }
  // With no trusted proxies the header is ignored, even from the loopback.
  EXPECT_EQ(serve::ClientAddress("127.0.0.1", "203.0.113.9", {}), "127.0.0.1");
}

TEST(RateLimit, BurstThenSteadyRate) {
  using namespace std::chrono;
  // A fixed point in time instead of now(), so that the waits come out exact.
  const auto t0 = serve::RateLimit::Clock::time_point{};
  // 1000 bytes a second and a burst of 4000; the bucket starts full.
  serve::RateLimit rate(1000, 4000, t0);
  // Taking exactly what is there needs no wait. Any amount is granted at once, and the bucket may
  // go below zero: the result is the time until the debt is paid back.
  EXPECT_EQ(rate.Take(4000, t0), serve::RateLimit::Clock::duration::zero());  // the burst
  // 500 bytes beyond it: half a second at 1000 a second.
  EXPECT_EQ(duration_cast<milliseconds>(rate.Take(500, t0)).count(), 500);
  // A second later 1000 have come back, 500 of them owed.
  EXPECT_EQ(rate.Take(400, t0 + seconds(1)), serve::RateLimit::Clock::duration::zero());
  // A long pause refills only up to the burst.
  EXPECT_EQ(rate.Take(4000, t0 + seconds(100)), serve::RateLimit::Clock::duration::zero());
  // The take before this emptied the bucket exactly, so a single byte already owes a millisecond.
  EXPECT_GT(rate.Take(1, t0 + seconds(100)), serve::RateLimit::Clock::duration::zero());
}

// OverFor tells how long the takes have overdrawn the bucket without one that fitted. Here the
// bucket holds 1000 and refills at 1000 a second.
TEST(RateLimit, FloodingIsBeingOverWithoutABreak) {
  using namespace std::chrono;
  const auto t0 = serve::RateLimit::Clock::time_point{};
  serve::RateLimit rate(1000, 1000, t0);
  rate.Take(1000, t0);
  // Emptying the bucket exactly is not overdrawing it, so no stretch has begun.
  EXPECT_EQ(rate.OverFor(t0 + seconds(9)), seconds(0));
  // A sender that waits as told but keeps the bucket empty.
  for (int i = 1; i <= 10; ++i) rate.Take(2000, t0 + seconds(2 * i));
  // The take at 2 s finds 1000 and leaves -1000, which starts the stretch. Two seconds later the
  // bucket is full again, yet the next 2000 overdraw it once more, so refilling in between does
  // not end the stretch: 21 - 2 = 19.
  EXPECT_EQ(rate.OverFor(t0 + seconds(21)), seconds(19));
  // One message within the bucket ends the stretch.
  rate.Take(1, t0 + seconds(100));
  EXPECT_EQ(rate.OverFor(t0 + seconds(100)), seconds(0));
}

}  // namespace
