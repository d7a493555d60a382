// libFuzzer: the server's request path in-process. The input is what one client sends on one
// connection. It is read as the server reads it (the same parser and limits), each request
// routed and answered as the server would (its answer serialized), its client named as the
// server names it behind a trusted proxy; an upgrade is handed over with the bytes that came
// after it, as the server hands it to a session, and the rest is read as the session's
// WebSocket reads it (the same stream settings), size messages and close codes checked as the
// session checks them.
//
// Checked: an asset only for a path in the table and GET or HEAD; an upgrade only for /ws,
// from the server's own page, at an allowed Host; a body of unknown length never answered but
// with 400 and the end of the connection; what is handed to a session reads back as the same
// upgrade; a client address is a normal one or none; window sizes within their bounds; no
// message larger than the session's limit.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "serve/assets.h"
#include "serve/request_checks.h"
#include "serve/routing.h"
#include "serve/server.h"
#include "serve/session_stream.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr std::size_t kMaxInput = 65536;

[[noreturn]] void Broken(const std::string& what, const uint8_t* data, std::size_t size) {
  std::string shown;
  for (std::size_t i = 0; i < size && i < 96; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c >= 0x20 && c < 0x7f) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", data[i]);
      shown += hex;
    }
  }
  std::fprintf(stderr, "serve request invariant broken: %s\n  input: %s\n", what.c_str(), shown.c_str());
  std::abort();
}

const std::vector<serve::Network>& Trusted() {
  static const std::vector<serve::Network> trusted = {*serve::Network::Parse("127.0.0.1"),
                                                      *serve::Network::Parse("10.0.0.0/8")};
  return trusted;
}

void CheckClient(const serve::Request& request, const uint8_t* data, std::size_t size) {
  std::string forwarded;
  for (auto [it, end] = request.equal_range("X-Forwarded-For"); it != end; ++it) {
    forwarded += (forwarded.empty() ? "" : ",") + std::string(it->value());
  }
  const std::string client = serve::ClientAddress("127.0.0.1", forwarded, Trusted());
  if (client.empty() || serve::NormalAddress(client) != client) Broken("client address '" + client + "'", data, size);
  if (serve::ClientAddress("192.0.2.7", forwarded, Trusted()) != "192.0.2.7") {
    Broken("an untrusted peer named another client", data, size);
  }
}

void CheckRoute(const serve::Request& request, const serve::Routed& routed, const uint8_t* data, std::size_t size) {
  const serve::Target target = serve::SplitTarget(request.target());
  const std::string_view host = request[http::field::host];
  switch (routed.verdict) {
    case serve::Verdict::Asset:
      if (routed.asset == nullptr || serve::FindAsset(target.path) != routed.asset ||
          (request.method() != http::verb::get && request.method() != http::verb::head)) {
        Broken("an asset for what is not one", data, size);
      }
      break;
    case serve::Verdict::Upgrade:
      if (target.path != "/ws" || !websocket::is_upgrade(request) ||
          !serve::OriginAllowed(request[http::field::origin], host) || !serve::HostAllowed(host, true)) {
        Broken("an upgrade that is not the page's", data, size);
      }
      break;
    default:
      break;
  }
  for (auto [it, end] = request.equal_range(http::field::transfer_encoding); it != end; ++it) {
    if (!serve::TransferEncodingAllowed(it->value()) && routed.verdict != serve::Verdict::BadRequest) {
      Broken("a body of unknown length was not refused", data, size);
    }
  }
  const serve::WindowSize window = serve::ParseWindowQuery(target.query);
  if (window.cols < 1 || window.cols > serve::kMaxCols || window.rows < 1 || window.rows > serve::kMaxRows) {
    Broken("a window size out of bounds", data, size);
  }
}

// The session's side of the WebSocket, from the handed-over bytes on.
void RunSession(const std::string& handshake, beast::test::stream& socket, const uint8_t* data, std::size_t size) {
  const serve::Limits limits;
  websocket::stream<beast::test::stream&> ws(socket);
  serve::ConfigureSessionStream(ws, limits.maxMessageBytes, limits.closeTimeout, limits.peerTimeout);
  // The session's check of a close code, on every close frame the stream takes.
  int refused = 0;
  ws.control_callback([&](websocket::frame_type kind, std::string_view) {
    if (kind == websocket::frame_type::close && ws.reason().code != 0 && !serve::CloseCodeAllowed(ws.reason().code)) {
      ++refused;
    }
  });
  beast::error_code ec;
  ws.accept(asio::buffer(handshake), ec);
  if (ec) return;
  for (int messages = 0; messages < 1000; ++messages) {
    beast::flat_buffer message;
    ws.read(message, ec);
    if (ec) break;
    if (message.size() > limits.maxMessageBytes) Broken("a message over the limit", data, size);
    if (ws.got_text()) {
      serve::WindowSize window;
      if (serve::ParseSizeMessage(beast::buffers_to_string(message.data()), window) &&
          (window.cols < 1 || window.cols > serve::kMaxCols || window.rows < 1 || window.rows > serve::kMaxRows)) {
        Broken("a size message out of bounds", data, size);
      }
    }
  }
  if (refused > 1) Broken("a second close frame was taken", data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  asio::io_context io;
  beast::test::stream socket(io);
  beast::test::stream client(io);
  socket.connect(client);
  socket.append(std::string_view(reinterpret_cast<const char*>(data), size));
  socket.close_remote();  // all it sends is the input; what the server writes goes to client

  beast::flat_buffer buffer;
  for (int requests = 0; requests < 64; ++requests) {
    http::request_parser<http::empty_body> parser;
    serve::LimitParser(parser);
    beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) {
      const serve::Response answer = serve::Answer(serve::ReadFailure(ec));
      if (answer.keep_alive()) Broken("a request that could not be read kept the connection", data, size);
      return 0;
    }
    serve::Request request = parser.release();
    const serve::Routed routed = serve::Route(request, true);
    CheckRoute(request, routed, data, size);
    CheckClient(request, data, size);
    if (routed.verdict == serve::Verdict::Upgrade) {
      const std::string handshake = serve::UpgradeBytes(request, buffer.data());
      http::request_parser<http::empty_body> again;
      serve::LimitParser(again);
      again.eager(false);
      beast::error_code reread;
      again.put(asio::buffer(handshake), reread);
      if (!reread && again.is_header_done() && again.get().target() != request.target()) {
        Broken("the upgrade handed over is not the one read", data, size);
      }
      buffer.consume(buffer.size());
      RunSession(handshake, socket, data, size);
      return 0;
    }
    const serve::Response answer = serve::Answer(routed, request);
    if (routed.verdict == serve::Verdict::BadRequest && answer.keep_alive()) {
      Broken("a refused body kept the connection", data, size);
    }
    std::ostringstream text;
    text << answer;
    if (!answer.keep_alive()) return 0;
  }
  return 0;
}
