// Downloads through libcurl from a loopback server: which addresses are fetched, the bearer
// header, streaming with progress, size limits, redirects and non-2xx answers.
#include "platform/http_download.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"

namespace vornix::platform {
namespace {

using test::LoopbackServer;
using test::Route;

// Calls `http_get` against a loopback server and checks what comes back on each of its two ways
// out. A successful body goes through the sink's `on_chunk`, with `on_progress` reporting the
// count, while a non-2xx body is returned in the answer itself. Refused addresses, exceeded
// limits, receiver errors and failed connections come back as a sentence instead of an answer.
// This first test covers addresses turned down by their scheme or host, including one that merely
// begins with the loopback address.
TEST(HttpDownload, OnlyHttpsOrPlainHttpToThisComputerIsFetched) {
  for (const std::string url : {"http://example.com/app", "http://127.0.0.1.example.com/x", "ftp://127.0.0.1/x",
                                "file:///etc/passwd", "http://10.0.0.1/x", "not a url"}) {
    const auto answer = http_get({.url = url});
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error(),
              "Only HTTPS addresses can be fetched (plain HTTP only on this computer), not " + url + ".");
  }
}

TEST(HttpDownload, StreamsTheBodyWithProgressAndSendsTheBearerToken) {
  LoopbackServer server;
  // Larger than the pieces libcurl hands over by default, so the receiver has to join several
  // chunks in the right order.
  const std::string body(200'000, 'z');
  server.route("/file", {.body = body});
  std::string received;
  std::uint64_t last_progress = 0;
  std::optional<std::uint64_t> announced;
  HttpBodySink sink;
  sink.on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    received.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  };
  sink.on_progress = [&](std::uint64_t got, std::optional<std::uint64_t> total) {
    last_progress = got;
    announced = total;
  };
  // The maximum equals the body's exact size, which shows that the limit itself is still allowed.
  const auto answer =
      http_get({.url = server.url("/file"), .bearer_token = "tok-123", .max_body_bytes = body.size()}, sink);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->received, body.size());
  // With a receiver set, the body is not also collected in memory; `received` still counts its
  // bytes.
  EXPECT_TRUE(answer->body.empty()) << "the body went to the receiver";
  EXPECT_EQ(received, body);
  EXPECT_EQ(last_progress, body.size());
  EXPECT_EQ(announced, body.size());
  EXPECT_NE(server.last_request("/file").find("\r\nAuthorization: Bearer tok-123"), std::string::npos);
}

TEST(HttpDownload, MoreBytesThanTheMaximumEndTheExchange) {
  LoopbackServer server;
  struct Case {
    const char* what;
    Route route;
    std::string outcome;
  };
  // The first server announces 5000 bytes but holds only 100, so the refusal must come from the
  // header. The second announces no length, so the limit can only be noticed while the bytes are
  // being counted.
  const Case cases[] = {
      {"announced length above the maximum",
       {.body = std::string(100, 'a'), .content_length = std::optional<std::uint64_t>(5000)},
       "The server announced 5000 bytes, more than the 1000 bytes expected."},
      {"unannounced body above the maximum",
       {.body = std::string(5000, 'a'), .content_length = std::optional<std::uint64_t>()},
       "The server sent more than the 1000 bytes expected."},
  };
  for (const Case& c : cases) {
    server.route("/big", c.route);
    std::uint64_t written = 0;
    HttpBodySink sink;
    sink.on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
      written += chunk.size();
      return {};
    };
    const auto answer = http_get({.url = server.url("/big"), .max_body_bytes = 1000}, sink);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.outcome) << c.what;
    // The receiver must never be given more than the maximum, even when a chunk crosses it,
    // because a caller may be writing straight to disk.
    EXPECT_LE(written, 1000u) << c.what;
  }
}

TEST(HttpDownload, AReceiverErrorEndsTheExchangeWithItsText) {
  LoopbackServer server;
  server.route("/file", {.body = "abc"});
  HttpBodySink sink;
  // An error returned by the receiver stops the transfer, and its text reaches the caller without
  // any prefix.
  sink.on_chunk = [](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("The disk is full."));
  };
  EXPECT_EQ(http_get({.url = server.url("/file")}, sink).error(), "The disk is full.");
}

TEST(HttpDownload, RedirectsAreFollowedOnlyToHttps) {
  LoopbackServer server;
  // The target is a loopback address, which may be fetched directly over plain HTTP. As the target
  // of a redirect it is still refused.
  server.route("/moved", {.status = 302, .headers = {{"Location", server.url("/file")}}});
  server.route("/file", {.body = "abc"});
  const auto answer = http_get({.url = server.url("/moved")});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "The server at 127.0.0.1 redirected to an address that is not HTTPS.");
  // The refusal has to come before the second request, so the target must not have been contacted
  // at all.
  EXPECT_TRUE(server.last_request("/file").empty());
}

TEST(HttpDownload, ANon2xxAnswerReturnsItsStatusAndFirstBytesNotThroughTheReceiver) {
  LoopbackServer server;
  server.route("/broken", {.status = 500, .body = std::string(100'000, 'e')});
  bool chunk_seen = false;
  HttpBodySink sink;
  sink.on_chunk = [&](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
    chunk_seen = true;
    return {};
  };
  // The maximum of 10 applies to the wanted download, not to an error page: 4096 of the 100,000
  // bytes are kept so that the caller can show the server's explanation.
  const auto answer = http_get({.url = server.url("/broken"), .max_body_bytes = 10}, sink);
  // An HTTP error status is still a completed exchange, so callers must look at `status` as well
  // as `has_value()`.
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, std::string(4096, 'e'));
  EXPECT_FALSE(chunk_seen);
}

TEST(HttpDownload, AClosedPortIsAnErrorSentence) {
  LoopbackServer server;
  const std::string url = server.url("/x");
  std::string closed = url.substr(0, url.rfind(':')) + ":1/x";
  const auto answer = http_get({.url = closed});
  ASSERT_FALSE(answer.has_value());
  // Only the start and the end are compared, as the reason in between depends on the failure.
  EXPECT_TRUE(answer.error().starts_with("The request to 127.0.0.1 failed: ")) << answer.error();
  EXPECT_TRUE(answer.error().ends_with(".")) << answer.error();
}

}  // namespace
}  // namespace vornix::platform
