// HTTP GET over the network, for update checks and update downloads.
//
// Only https:// addresses are fetched, plus plain http:// to this computer (127.0.0.1, [::1],
// localhost) for local servers. Redirects are followed only to https:// addresses. The body
// of a 2xx answer streams into the request's chunk receiver; more bytes than the request's
// maximum, announced or received, end the exchange. A non-2xx answer is not an error here:
// its status and first bytes come back for the caller to judge.
#pragma once

#include <expected>
#include <string>

#include "core/http_exchange.hpp"

namespace vornix::platform {

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request, const HttpBodySink& sink = {});

}  // namespace vornix::platform
