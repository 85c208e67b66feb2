// One HTTP GET as the update code sees it: what to ask, where the body goes, what came back.
// The transport itself lives in platform/http_download.hpp; the update code receives it as an
// HttpGet function, so it can be driven by any transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vornix {

struct HttpRequest {
  // https://…, or http:// to this computer only (127.0.0.1, [::1], localhost).
  std::string url;
  // Sent as "Authorization: Bearer <token>"; never sent on to another host after a redirect.
  std::optional<std::string> bearer_token;
  std::chrono::seconds connect_timeout{15};
  // The whole exchange, when set; a download sets none and relies on the stall limit.
  std::optional<std::chrono::seconds> total_timeout;
  // Gives up when less than one byte arrived during this long.
  std::chrono::seconds stall_timeout{30};
  // More body bytes than this (announced or received) end the exchange with an error.
  std::uint64_t max_body_bytes = 64 * 1024;
  // Plain http:// to any host, and redirects to http:// too (files whose digests are checked
  // before use); otherwise plain HTTP only to this computer and redirects only to HTTPS.
  bool plain_http_anywhere = false;
  // How many first bytes of a non-2xx answer come back.
  std::size_t error_body_kept = 4096;
};

struct HttpBodySink {
  // Receives the body of a 2xx answer chunk by chunk; an error ends the exchange with that
  // text. Absent: the body is kept in HttpResponse::body.
  std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)> on_chunk;
  // Bytes received so far and the announced size when there is one.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct HttpResponse {
  long status = 0;
  // The body when no chunk receiver was given, or the first bytes of a non-2xx answer.
  std::string body;
  std::uint64_t received = 0;
};

using HttpGet = std::function<std::expected<HttpResponse, std::string>(const HttpRequest&, const HttpBodySink&)>;

}  // namespace vornix
