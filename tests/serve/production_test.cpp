// The server's production pieces that are plain logic: the pings' schedule.
#include <gtest/gtest.h>

#include <chrono>

#include "serve/address_shares.h"
#include "serve/heartbeat.h"

namespace {

using serve::Heartbeat;
using std::chrono::seconds;
using Action = Heartbeat::Action;

TEST(Heartbeat, PingsEveryIntervalAndGivesUpOnAPeerThatNeverAnswers) {
  const Heartbeat::Clock::time_point t0{};
  Heartbeat beat(seconds(15), t0);
  EXPECT_EQ(beat.patience(), seconds(60));
  EXPECT_EQ(beat.Due(), t0 + seconds(15));
  EXPECT_EQ(beat.Wake(t0 + seconds(14)), Action::None) << "woken early";
  // Unanswered pings at 15, 30, 45, 60: a minute after the first of them the peer is given up.
  for (int at = 15; at <= 60; at += 15) EXPECT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
  EXPECT_EQ(beat.Due(), t0 + seconds(75));
  EXPECT_EQ(beat.Wake(t0 + seconds(75)), Action::GiveUp);
}

TEST(Heartbeat, APongAnswersEveryPingSoFar) {
  const Heartbeat::Clock::time_point t0{};
  Heartbeat beat(seconds(15), t0);
  for (int at = 15; at <= 270; at += 15) {
    ASSERT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
    if (at % 45 == 0) beat.Answered();  // a slow peer: one pong for every third ping
  }
  // The last pong came at 270 s: the patience counts from the first ping after it, at 285 s.
  for (int at = 285; at <= 330; at += 15) EXPECT_EQ(beat.Wake(t0 + seconds(at)), Action::Ping) << at;
  EXPECT_EQ(beat.Due(), t0 + seconds(345));
  EXPECT_EQ(beat.Wake(t0 + seconds(344)), Action::None);
  EXPECT_EQ(beat.Wake(t0 + seconds(345)), Action::GiveUp);
}

TEST(Heartbeat, PatienceIsAMinuteOrFourPings) {
  EXPECT_EQ(Heartbeat::Patience(seconds(1)), seconds(4));
  EXPECT_EQ(Heartbeat::Patience(seconds(15)), seconds(60));
  // Pings further apart than the patience: the deadline falls between two of them.
  const Heartbeat::Clock::time_point t0{};
  Heartbeat sparse(seconds(120), t0);
  EXPECT_EQ(sparse.Wake(t0 + seconds(120)), Action::Ping);
  EXPECT_EQ(sparse.Due(), t0 + seconds(180));
  EXPECT_EQ(sparse.Wake(t0 + seconds(180)), Action::GiveUp);
}

}  // namespace

namespace {

TEST(AddressShares, AFewSessionsEachTheLoopbackAndTrustedProxiesExempt) {
  serve::AddressShares shares(2, true, {*serve::Network::Parse("10.0.0.1")});
  EXPECT_TRUE(shares.Take("192.0.2.7"));
  EXPECT_TRUE(shares.Take("192.0.2.7"));
  EXPECT_FALSE(shares.Take("192.0.2.7"));
  EXPECT_TRUE(shares.Take("192.0.2.8")) << "each address its own share";
  // An IPv6 client is its /64.
  EXPECT_TRUE(shares.Take("2001:db8::1"));
  EXPECT_TRUE(shares.Take("2001:db8::2"));
  EXPECT_FALSE(shares.Take("2001:db8::3"));
  EXPECT_TRUE(shares.Take("2001:db8:0:1::1"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(shares.Take("127.0.0.1") && shares.Take("::1") && shares.Take("10.0.0.1"));
  EXPECT_EQ(shares.held("127.0.0.1"), 0);
  // Given back, a place is there again; an address with none held is forgotten.
  shares.Give("192.0.2.7");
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
