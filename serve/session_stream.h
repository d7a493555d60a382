// How a session's WebSocket is set up, for the server and for the fuzz target of its request
// path alike: its time limits, the largest message it takes, whole messages out.
#pragma once

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>

namespace serve {

template <class NextLayer>
void ConfigureSessionStream(boost::beast::websocket::stream<NextLayer>& ws, std::size_t maxMessageBytes,
                            std::chrono::steady_clock::duration handshake,
                            std::chrono::steady_clock::duration silentPeer) {
  namespace websocket = boost::beast::websocket;
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = handshake;  // the opening and the closing handshake
  timeouts.idle_timeout = silentPeer;      // pinged once at half of it
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(boost::beast::http::field::server, "lantern");
  }));
  ws.read_message_max(maxMessageBytes);
  ws.auto_fragment(false);
}

}  // namespace serve
