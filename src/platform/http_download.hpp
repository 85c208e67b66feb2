// HTTP GET over the network, for update checks, update downloads and managed-file downloads.
//
// Only https:// addresses are fetched, plus plain http:// to this computer (127.0.0.1, [::1],
// localhost) for local servers. Redirects are followed only to https:// addresses. (A request
// may allow plain http:// everywhere; see HttpRequest::plain_http_anywhere.) The body
// of a 2xx answer streams into the request's chunk receiver; more bytes than the request's
// maximum, announced or received, end the exchange. A non-2xx answer is not an error here:
// its status and first bytes come back for the caller to judge.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "core/http_exchange.hpp"

namespace vornix::platform {

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request, const HttpBodySink& sink = {});

// What http_get_many tells about its exchanges, each named by its index in the list. Called on
// the calling thread.
struct HttpManyHandler {
  // A chunk of the 2xx body of one exchange; an error ends that exchange with its text.
  std::function<std::expected<void, std::string>(std::size_t index, std::span<const std::uint8_t> chunk)> on_chunk;
  // The end of one exchange, answered as http_get would have answered it.
  std::function<void(std::size_t index, std::expected<HttpResponse, std::string> outcome)> on_end;
  // Asked before an exchange starts and again while it runs: false skips or ends it, and its
  // on_end is not called.
  std::function<bool(std::size_t index)> wanted;
};

// Many GETs at once: at most `parallel` exchanges run together over connections that are kept
// open and reused, started in list order. Returns when every exchange has ended or was not
// wanted.
void http_get_many(std::span<const HttpRequest> requests, std::size_t parallel, const HttpManyHandler& handler);

}  // namespace vornix::platform
