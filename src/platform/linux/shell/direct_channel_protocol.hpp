// The direct channel between the app page's bridge world, in the web process, and the host.
//
// The web process's extension (web_extension/direct_channel_extension.cpp) asks the view for a
// channel with the user message kDirectChannelMessage when its page is made; the host answers with
// one end of a fresh socket pair and serves the other on a thread of its own (direct_channel.cpp).
// The bridge world then has a function kDirectCallFunction(CALL) that sends the call's JSON text
// and waits for the answer, so a call the host can answer there and then takes one round trip
// between two threads instead of the web view's message path.
//
// Each frame is a 32-bit length in the machine's byte order, then that many bytes:
//   call    the call as JSON text, {"command":…,"args":…}, at most kMaxDirectCallBytes
//   answer  "1\n" + the result's JSON text, "0\n" + the error text, or empty: the host did not
//           answer it here, and the call takes the message path, which keeps its order
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornix::platform {

// The script world of the bridge: the only world where the host can be reached.
inline constexpr const char* kBridgeWorld = "vornix-bridge";
// The extension's file, in the folder the host names to the web view.
inline constexpr const char* kDirectChannelExtensionFile = "libvornix-direct-channel.so";
inline constexpr const char* kDirectChannelMessage = "vornix-direct-channel";
inline constexpr const char* kDirectCallFunction = "vornixDirectCall";
inline constexpr std::uint32_t kMaxDirectCallBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxDirectAnswerBytes = 16 * 1024 * 1024;

// Sends all `size` bytes; false when the peer is gone.
inline bool send_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Receives exactly `size` bytes, waiting at most `timeout_ms` for each part (-1: as long as it
// takes); false when the peer is gone or the time ran out.
inline bool receive_all(int fd, void* data, std::size_t size, int timeout_ms) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Sends one frame: the text's length, then the text.
inline bool send_frame(int fd, std::string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  return send_all(fd, &length, sizeof length) && send_all(fd, text.data(), text.size());
}

// Receives one frame into `text`; false when the peer is gone, the time ran out (see
// receive_all) or the frame is longer than `max_bytes`.
inline bool receive_frame(int fd, std::string& text, std::uint32_t max_bytes, int timeout_ms) {
  std::uint32_t length = 0;
  if (!receive_all(fd, &length, sizeof length, timeout_ms) || length > max_bytes) return false;
  text.resize(length);
  return receive_all(fd, text.data(), text.size(), timeout_ms);
}

}  // namespace vornix::platform
