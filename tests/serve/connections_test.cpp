// What one client may hold of the server: the count of connections that are not (yet) a
// session, per address and in all, the handshake rate, the descriptor plan; and what a
// request is answered with, the WebSocket hand-over included.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serve/connections.h"
#include "serve/routing.h"

namespace {

using serve::Connections;
namespace http = serve::http;
using Admission = serve::Connections::Admission;

std::shared_ptr<Connections> Table(serve::ConnectionLimits limits) {
  return std::make_shared<Connections>(std::move(limits));
}

TEST(Connections, PendingPerAddressAndInAll) {
  serve::ConnectionLimits limits;
  limits.maxPending = 5;
  limits.pendingPerAddress = 2;
  limits.loopbackPendingExempt = false;
  limits.trustedProxies = {*serve::Network::Parse("192.0.2.100")};
  const auto table = Table(limits);
  int closed = 0;
  table->OnClosed([&] { ++closed; });

  std::vector<Connections::Ticket> held(8);
  EXPECT_EQ(table->Admit("192.0.2.1", held[0]), Admission::Admitted);
  EXPECT_EQ(table->Admit("192.0.2.1", held[1]), Admission::Admitted);
  Connections::Ticket refused;
  EXPECT_EQ(table->Admit("192.0.2.1", refused), Admission::AddressFull);
  EXPECT_EQ(table->Admit("127.0.0.1", held[2]), Admission::Admitted);
  EXPECT_EQ(table->Admit("127.0.0.1", held[3]), Admission::Admitted);
  EXPECT_EQ(table->Admit("127.0.0.1", refused), Admission::AddressFull);  // the loopback too, when asked
  // A trusted proxy is exempt from its address's count, not from the cap on them all.
  EXPECT_EQ(table->Admit("192.0.2.100", held[4]), Admission::Admitted);
  EXPECT_EQ(table->Admit("192.0.2.100", refused), Admission::ServerFull);
  EXPECT_EQ(table->pending(), 5);

  // A connection that becomes a session is pending no more, though still open.
  held[0].BecomeSession();
  EXPECT_EQ(table->pendingFrom("192.0.2.1"), 1);
  EXPECT_EQ(table->Admit("192.0.2.1", held[5]), Admission::Admitted);
  EXPECT_EQ(table->pending(), 5);
  EXPECT_EQ(table->open(), 6);

  // Moved tickets count once, and go once.
  Connections::Ticket moved = std::move(held[5]);
  held[5] = std::move(moved);
  EXPECT_EQ(table->open(), 6);
  EXPECT_EQ(closed, 0);
  for (Connections::Ticket& ticket : held) ticket.Release();
  EXPECT_EQ(table->pending(), 0);
  EXPECT_EQ(table->open(), 0);
  EXPECT_EQ(closed, 6);
  EXPECT_EQ(table->addressesKnown(), 0U);  // nothing kept of clients with nothing open
}

TEST(Connections, TheLoopbackIsExemptUnlessALimitIsGiven) {
  serve::ConnectionLimits limits;
  limits.pendingPerAddress = 1;
  limits.handshakesPerSecond = 1;
  const auto table = Table(limits);
  std::vector<Connections::Ticket> held(3);
  for (Connections::Ticket& ticket : held) EXPECT_EQ(table->Admit("127.0.0.1", ticket), Admission::Admitted);
  EXPECT_EQ(table->Admit("::1", held[0]), Admission::Admitted);
  const auto now = Connections::Clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(table->TakeHandshake("127.0.0.1", now));
  EXPECT_TRUE(table->TakeHandshake("192.0.2.1", now));
  EXPECT_FALSE(table->TakeHandshake("192.0.2.1", now));
}

TEST(Connections, HandshakesASecondPerClient) {
  serve::ConnectionLimits limits;
  limits.handshakesPerSecond = 4;
  const auto table = Table(limits);
  using std::chrono::milliseconds;
  const auto t0 = Connections::Clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(table->TakeHandshake("203.0.113.9", t0)) << i;
  EXPECT_FALSE(table->TakeHandshake("203.0.113.9", t0));
  EXPECT_TRUE(table->TakeHandshake("203.0.113.10", t0));  // another client
  // One comes back every quarter of a second; a long pause gives back a burst, no more.
  EXPECT_FALSE(table->TakeHandshake("203.0.113.9", t0 + milliseconds(200)));
  EXPECT_TRUE(table->TakeHandshake("203.0.113.9", t0 + milliseconds(260)));
  int taken = 0;
  while (table->TakeHandshake("203.0.113.9", t0 + milliseconds(60000))) ++taken;
  EXPECT_EQ(taken, 4);
  // An IPv6 client is its /64: the addresses of one site share a rate.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(table->TakeHandshake("2001:db8:1:2::" + std::to_string(i + 1), t0));
  EXPECT_FALSE(table->TakeHandshake("2001:db8:1:2:ffff::1", t0));
  EXPECT_TRUE(table->TakeHandshake("2001:db8:1:3::1", t0));
  // Clients whose rate is back in full are forgotten, a second after they were last seen.
  EXPECT_TRUE(table->TakeHandshake("198.51.100.1", t0 + milliseconds(120000)));
  EXPECT_EQ(table->addressesKnown(), 1U);
}

TEST(Connections, ClientKeys) {
  EXPECT_EQ(serve::ClientKey("192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(serve::ClientKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
  EXPECT_EQ(serve::ClientKey("::1"), "::/64");
}

TEST(Connections, DescriptorPlan) {
  struct Case {
    long limit;
    int sessions;
    int pending;
    long total;
    bool enough;
  };
  const Case cases[] = {
      {1024, 32, 256, 368, true},   // room to spare
      {1 << 20, 10000, 256, 30272, true},
      {200, 32, 88, 200, true},     // a low limit: fewer pending connections
      {122, 32, 10, 122, true},
      {117, 32, 5, 117, false},     // too few left for the page
      {112, 32, 0, 112, false},     // sessions alone overrun it
  };
  for (const Case& c : cases) {
    const serve::DescriptorPlan plan = serve::PlanDescriptors(c.limit, c.sessions, 256);
    EXPECT_EQ(plan.pending, c.pending) << c.limit;
    EXPECT_EQ(plan.enough, c.enough) << c.limit;
    if (c.enough) {
      EXPECT_EQ(plan.total, c.total) << c.limit;
      EXPECT_LE(plan.total, c.limit);
    }
  }
}

serve::Request Parsed(const std::string& text, boost::beast::flat_buffer& buffer, boost::beast::error_code& ec) {
  http::request_parser<http::empty_body> parser;
  serve::LimitParser(parser);
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(text.size()), boost::asio::buffer(text)));
  while (!ec && !parser.is_done()) {
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (used == 0 && !ec) parser.put_eof(ec);
  }
  return parser.release();
}

TEST(Routing, BodiesOfUnknownLengthAreRefusedAndClose) {
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";
  struct Case {
    const char* encoding;
    serve::Verdict verdict;
  };
  const Case cases[] = {
      {"", serve::Verdict::Asset},
      {"Transfer-Encoding: xchunked\r\n", serve::Verdict::BadRequest},
      {"Transfer-Encoding: chunked, gzip\r\n", serve::Verdict::BadRequest},
      {"Transfer-Encoding: gzip\r\n", serve::Verdict::BadRequest},
      {"Transfer-Encoding: identity\r\n", serve::Verdict::BadRequest},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", serve::Verdict::BadRequest},
  };
  for (const Case& c : cases) {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    const serve::Request request = Parsed(head + c.encoding + "\r\n", buffer, ec);
    // The parser refuses some of them itself; the rest are the server's to refuse.
    const serve::Routed routed = ec ? serve::Routed{serve::ReadFailure(ec)} : serve::Route(request, true);
    EXPECT_EQ(routed.verdict, c.verdict) << c.encoding;
    const serve::Response answer = ec ? serve::Answer(routed.verdict) : serve::Answer(routed, request);
    EXPECT_EQ(answer.keep_alive(), c.verdict == serve::Verdict::Asset) << c.encoding;
  }
  // Plain chunked with an empty body is a request like any other.
  boost::beast::flat_buffer buffer;
  boost::beast::error_code ec;
  const serve::Request chunked = Parsed(head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", buffer, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(serve::Route(chunked, true).verdict, serve::Verdict::Asset);
}

TEST(Routing, UnderABasePath) {
  struct Case {
    const char* method;
    const char* target;
    serve::Verdict verdict;
    const char* location;  // for a redirect; otherwise the asset's path, if any
  };
  const Case cases[] = {
      {"GET", "/lantern/", serve::Verdict::Asset, "/"},
      {"HEAD", "/lantern/assets/xterm.mjs", serve::Verdict::Asset, "/assets/xterm.mjs"},
      {"GET", "/lantern/healthz", serve::Verdict::Health, ""},
      {"GET", "/lantern/ws", serve::Verdict::NeedsUpgrade, ""},
      {"GET", "/lantern", serve::Verdict::Redirect, "lantern/"},
      {"GET", "/lantern?watch=a1", serve::Verdict::Redirect, "lantern/?watch=a1"},
      {"POST", "/lantern", serve::Verdict::WrongMethod, ""},
      {"POST", "/lantern/", serve::Verdict::WrongMethod, ""},
      {"GET", "/", serve::Verdict::NotFound, ""},
      {"GET", "/assets/xterm.mjs", serve::Verdict::NotFound, ""},
      {"GET", "/healthz", serve::Verdict::NotFound, ""},
      {"GET", "/ws", serve::Verdict::NotFound, ""},
      {"GET", "/lanter", serve::Verdict::NotFound, ""},
      {"GET", "/lanternx/", serve::Verdict::NotFound, ""},
      {"GET", "/Lantern/", serve::Verdict::NotFound, ""},
      {"GET", "/lantern//", serve::Verdict::NotFound, ""},
      {"GET", "/lantern/../lantern/", serve::Verdict::NotFound, ""},
      {"GET", "*", serve::Verdict::NotFound, ""},
  };
  for (const Case& c : cases) {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    const serve::Request request =
        Parsed(std::string(c.method) + " " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", buffer, ec);
    ASSERT_FALSE(ec) << c.target;
    const serve::Routed routed = serve::Route(request, true, "/lantern/");
    EXPECT_EQ(routed.verdict, c.verdict) << c.method << " " << c.target;
    if (c.verdict == serve::Verdict::Asset) {
      ASSERT_NE(routed.asset, nullptr) << c.target;
      EXPECT_EQ(routed.asset->path, c.location) << c.target;
    }
    if (c.verdict == serve::Verdict::Redirect) {
      const serve::Response answer = serve::Answer(routed, request);
      EXPECT_EQ(answer.result(), http::status::permanent_redirect) << c.target;
      EXPECT_EQ(answer[http::field::location], c.location) << c.target;
      EXPECT_FALSE(answer["Content-Security-Policy"].empty());
    }
  }
  // A deeper base path sends the browser on from its last segment; the root has no such case.
  boost::beast::flat_buffer buffer;
  boost::beast::error_code ec;
  const serve::Request deep = Parsed("GET /a/b HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", buffer, ec);
  EXPECT_EQ(serve::Route(deep, true, "/a/b/").location, "b/");
  EXPECT_EQ(serve::Route(deep, true, "/").verdict, serve::Verdict::NotFound);

  // The health check says whether there is a place, as the server fills it in.
  serve::Routed health = serve::Route(deep, true, "/a/b/");
  health.verdict = serve::Verdict::Health;
  EXPECT_EQ(serve::Answer(health, deep).result(), http::status::ok);
  EXPECT_EQ(std::string(serve::Answer(health, deep).body().data(), serve::Answer(health, deep).body().size()), "ok\n");
  health.accepting = false;
  EXPECT_EQ(serve::Answer(health, deep).result(), http::status::service_unavailable);
}

TEST(Routing, TheUpgradeIsHandedOverWithWhatCameAfterIt) {
  const std::string upgrade =
      "GET /ws?cols=100&rows=30 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n"
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  const std::string frame = "\x82\x81\x01\x02\x03\x04\x21";  // a masked key, and a frame begun
  boost::beast::flat_buffer buffer;
  boost::beast::error_code ec;
  const serve::Request request = Parsed(upgrade + frame, buffer, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(serve::Route(request, true).verdict, serve::Verdict::Upgrade);
  const std::string bytes = serve::UpgradeBytes(request, buffer.data());
  ASSERT_GE(bytes.size(), frame.size());
  EXPECT_EQ(bytes.substr(bytes.size() - frame.size()), frame);
  // What a session reads its handshake from is the same request again, then the frame.
  boost::beast::flat_buffer again;
  const serve::Request reparsed = Parsed(bytes, again, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(reparsed.target(), request.target());
  EXPECT_EQ(reparsed["Sec-WebSocket-Key"], "dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ(boost::beast::buffers_to_string(again.data()), frame);

  // A client over its handshake rate is told when to come back, and the connection ends.
  const serve::Response tooMany = serve::Answer({serve::Verdict::TooManyHandshakes}, request);
  EXPECT_EQ(tooMany.result(), http::status::too_many_requests);
  EXPECT_EQ(tooMany[http::field::retry_after], "1");
  EXPECT_FALSE(tooMany.keep_alive());
}

}  // namespace
