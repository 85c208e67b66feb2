// http_get with libcurl: one easy handle per exchange, on the calling thread.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "build_config.hpp"
#include "platform/http_download.hpp"

namespace vornix::platform {
namespace {

// The first bytes of a non-2xx answer that are kept, and how many are read before the
// exchange is ended anyway (the status is what matters then).
constexpr std::size_t kErrorBodyKept = 4096;
constexpr std::uint64_t kErrorBodyRead = 64 * 1024;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::optional<UrlParts> split_url(const std::string& text) {
  Url url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{*scheme, *host};
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

struct Transfer {
  const HttpRequest& request;
  const HttpBodySink& sink;
  CURL* curl;
  HttpResponse response;
  std::optional<std::string> error;  // why the transfer was ended from here
  bool error_body_cut = false;       // a non-2xx body was long enough
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  t.response.received += length;

  if (status / 100 != 2) {
    const std::size_t room = kErrorBodyKept - std::min(kErrorBodyKept, t.response.body.size());
    t.response.body.append(data, std::min(room, length));
    if (t.response.received <= kErrorBodyRead) return length;
    t.error_body_cut = true;
    return 0;
  }

  curl_off_t announced = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t max = t.request.max_body_bytes;
  if (announced >= 0 && static_cast<std::uint64_t>(announced) > max) {
    t.error = "The server announced " + std::to_string(announced) + " bytes, more than the " + std::to_string(max) +
              " bytes expected.";
    return 0;
  }
  if (t.response.received > max) {
    t.error = "The server sent more than the " + std::to_string(max) + " bytes expected.";
    return 0;
  }
  const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), length);
  if (t.sink.on_chunk) {
    if (auto taken = t.sink.on_chunk(chunk); !taken) {
      t.error = taken.error();
      return 0;
    }
  } else {
    t.response.body.append(data, length);
  }
  if (t.sink.on_progress) {
    t.sink.on_progress(t.response.received, announced >= 0
                                                ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                                : std::nullopt);
  }
  return length;
}

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string sentence(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.ends_with('.')) text += '.';
  return text;
}

}  // namespace

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request, const HttpBodySink& sink) {
  const auto parts = split_url(request.url);
  if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host)))) {
    return std::unexpected("Only HTTPS addresses can be fetched (plain HTTP only on this computer), not " +
                           request.url + ".");
  }
  initialise_curl_once();
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("The HTTP library could not start a request."));
  CURL* curl = easy.get();

  HeaderList headers(nullptr, &curl_slist_free_all);
  if (request.bearer_token) {
    const std::string line = "Authorization: Bearer " + *request.bearer_token;
    headers.reset(curl_slist_append(nullptr, line.c_str()));
  }
  const std::string user_agent = std::string("vornix-workflow/") + build::kVersion;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer{request, sink, curl, {}, std::nullopt, false};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout->count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (transfer.error) return std::unexpected(*transfer.error);
  if (code == CURLE_OK || transfer.error_body_cut) return std::move(transfer.response);
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected("The server at " + parts->host + " redirected to an address that is not HTTPS.");
  }
  const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  return std::unexpected(sentence("The request to " + parts->host + " failed: " + detail));
}

}  // namespace vornix::platform
