// The server as its operator runs it: in a terminal, stopped with Ctrl-C there, and its
// command line and failures as the shell sees them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/pty_terminal.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The port the server tells on its terminal.
int PortOf(e2e::PtyTerminal& t) {
  const std::regex told(R"(serving the presentation at http://127\.0\.0\.1:(\d+)/)");
  std::smatch m;
  std::string screen;
  t.WaitFor([&] {
    screen = t.ScreenText();
    return std::regex_search(screen, m, told);
  });
  return m.empty() ? 0 : std::stoi(m[1]);
}

// A visitor's session on the server at port, asked for from the server's own page, at the
// window's size; no read of a test waits on it for ever.
void OpenSession(websocket::stream<tcp::socket>& ws, int port, int cols, int rows) {
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  const timeval limit{10, 0};
  setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ws.set_option(websocket::stream_base::decorator(
      [host](websocket::request_type& request) { request.set(beast::http::field::origin, "http://" + host); }));
  ws.handshake(host, "/ws?cols=" + std::to_string(cols) + "&rows=" + std::to_string(rows));
}

std::string Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(Server, CtrlCOnItsTerminalEndsTheSessionsAndLeavesTheTerminalAsItWas) {
  e2e::Launch launch;
  launch.args = {LANTERN_BINARY, "--serve", "127.0.0.1:0"};
  e2e::PtyTerminal t(launch);
  const int port = PortOf(t);
  ASSERT_GT(port, 0) << t.ScreenText();

  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  OpenSession(ws, port, 80, 25);
  beast::flat_buffer buffer;
  ws.read(buffer);  // the session's keys come first, as text
  EXPECT_TRUE(ws.got_text());
  // The program has started: its first output (text messages, what it says it shows, may
  // come before it).
  do {
    buffer.clear();
    ws.read(buffer);
  } while (ws.got_text());
  ASSERT_TRUE(t.WaitForText("connected, 1 session"));
  const std::string child = Children(t.pid());
  ASSERT_FALSE(child.empty());

  t.Send("\x03");  // Ctrl-C, as the operator types it
  beast::error_code ec;
  while (!ec) {
    buffer.clear();
    ws.read(buffer, ec);
  }
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(ws.reason().code, websocket::close_code::going_away);
  const std::optional<int> status = t.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(kill(std::stoi(child), 0), -1);
  EXPECT_TRUE(t.WaitForText("stopping: ending 1 session"));
  EXPECT_TRUE(t.WaitForText("server stopping"));
  EXPECT_TRUE(t.WaitForText("stopped"));
  // The server never took the terminal over: the mode, the screen and the cursor are as found.
  EXPECT_TRUE(e2e::SameMode(t.Mode(), t.InitialMode()));
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
}

// A viewer whose window is 80 x 24 gets the presentation on a pty of that size, one row short:
// the banner's row gives way, the key hints show on the last row.
TEST(Server, AWindowOfTwentyFourRowsGetsThePresentation) {
  e2e::Launch launch;
  launch.args = {LANTERN_BINARY, "--serve", "127.0.0.1:0"};
  e2e::PtyTerminal t(launch);
  const int port = PortOf(t);
  ASSERT_GT(port, 0) << t.ScreenText();

  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  OpenSession(ws, port, 80, 24);
  std::string output;
  // Reads the program's output until the screen it makes shows the text on the row (from 0).
  auto readUntil = [&](int row, const std::string& text) {
    for (int reads = 0; reads < 200; ++reads) {
      const std::vector<e2e::Cell> screen = e2e::ReplayScreen(output, 24, 80);
      std::string shown;
      for (int col = 0; col < 80; ++col) shown += screen[static_cast<std::size_t>(row * 80 + col)].text;
      if (shown.find(text) != std::string::npos) return true;
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return false;
      if (ws.got_binary()) output += beast::buffers_to_string(buffer.data());
    }
    return false;
  };
  ASSERT_TRUE(readUntil(2, "Q U I L L S T R E A M"));
  ws.binary(true);
  ws.write(asio::buffer(std::string(" ")));
  EXPECT_TRUE(readUntil(1, "GENERAL INFORMATION"));
  EXPECT_TRUE(readUntil(23, "Press ↑↓ or F1"));
  EXPECT_EQ(output.find("too small"), std::string::npos);
  ws.close(websocket::close_code::normal);
  t.Send("\x03");
  EXPECT_TRUE(t.WaitExit().has_value());
}

// --tour: a visitor's session walks by itself from the title on, and with nobody's key it still
// ends at the idle time-out, whatever the tour shows meanwhile.
TEST(Server, WithATourEverySessionWalksByItselfUntilItsIdleTimeOut) {
  e2e::Launch launch;
  launch.args = {LANTERN_BINARY, "--serve", "127.0.0.1:0", "--tour", "1", "--idle-timeout", "4"};
  e2e::PtyTerminal t(launch);
  const int port = PortOf(t);
  ASSERT_GT(port, 0) << t.ScreenText();

  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  OpenSession(ws, port, 80, 25);
  std::string output;
  beast::error_code ec;
  // The title, then General and Version as the tour moves on, no key sent.
  bool general = false, version = false;
  while (!ec && !version) {
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
    if (!ec && ws.got_text()) continue;  // what the program says it shows, not its output
    output += beast::buffers_to_string(buffer.data());
    const std::vector<e2e::Cell> screen = e2e::ReplayScreen(output, 25, 80);
    std::string row;
    for (int col = 0; col < 80; ++col) row += screen[static_cast<std::size_t>(2 * 80 + col)].text;
    general = general || row.find("GENERAL INFORMATION") != std::string::npos;
    version = general && row.find("GENERAL INFORMATION") == std::string::npos;
  }
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_NE(output.find("Q U I L L S T R E A M"), std::string::npos) << "it started at the title";
  while (!ec) {
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
  }
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(ws.reason().reason, "idle");
  t.Send("\x03");
  EXPECT_TRUE(t.WaitExit(8000).has_value());
}

TEST(Server, CommandLineAndFailures) {
  const e2e::Captured help = e2e::RunCaptured({LANTERN_BINARY, "--help"});
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  EXPECT_NE(help.out.find("Usage: lantern [--mono | --color] [--palette vga|terminal] [--mute]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Usage: lantern --serve [ADDR:]PORT [--max-sessions N] [--idle-timeout SECONDS]"),
            std::string::npos)
      << help.out;

  struct Bad {
    std::vector<std::string> args;
    const char* error;
  };
  const Bad bad[] = {
      {{"--serve"}, "lantern: option '--serve' needs a value (try 'lantern --help')\n"},
      {{"--serve", "70000"},
       "lantern: '70000' is not [ADDR:]PORT with a numeric address and a port up to 65535 (try 'lantern --help')\n"},
      {{"--serve", "8080", "--mono"}, "lantern: unknown option '--mono' with --serve (try 'lantern --help')\n"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = {LANTERN_BINARY};
    args.insert(args.end(), b.args.begin(), b.args.end());
    const e2e::Captured run = e2e::RunCaptured(args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << b.error;
    EXPECT_EQ(run.err, b.error);
  }

  // A port that is taken: a one-line reason and status 69.
  asio::io_context io;
  tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string port = std::to_string(taken.local_endpoint().port());
  const e2e::Captured busy = e2e::RunCaptured({LANTERN_BINARY, "--serve", "127.0.0.1:" + port});
  EXPECT_TRUE(WIFEXITED(busy.status) && WEXITSTATUS(busy.status) == 69);
  EXPECT_EQ(busy.err, "lantern: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

}  // namespace
