// http_get with libcurl: one easy handle per exchange, on the calling thread.
#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "build_config.hpp"
#include "platform/http_download.hpp"

namespace vornix::platform {
namespace {

// How many bytes of a non-2xx answer are read before the exchange is ended anyway (the
// status and the first bytes are what matter then).
constexpr std::uint64_t kErrorBodyRead = 64 * 1024;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The two parts that decide whether an address may be fetched. Exchange keeps them afterwards,
// because its failure messages name the host.
struct UrlParts {
  std::string scheme;
  std::string host;
};

// Copies one part out of a parsed URL. libcurl allocates the text, so it has to go back through
// curl_free once copied. A part the URL does not have comes back as nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// Uses libcurl's own parser, so the scheme and host judged by Exchange::open are read the way the
// transfer reads them. The zero flags let libcurl guess no scheme: "example.com/a" is refused
// instead of being taken as HTTP.
std::optional<UrlParts> split_url(const std::string& text) {
  Url url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{*scheme, *host};
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

// What `receive` and Exchange::finish share. libcurl reports a body stopped from here as a plain
// write error, so `error` and `error_body_cut` tell finish why it stopped: the first makes the
// exchange fail, the second still gives a normal response.
struct Transfer {
  // A reference, so the request has to outlive the exchange.
  const HttpRequest& request;
  HttpBodySink sink;
  CURL* curl;
  HttpResponse response;
  std::optional<std::string> error;  // why the transfer was ended from here
  bool error_body_cut = false;       // a non-2xx body was long enough
};

// libcurl's write callback, called for each piece of the body. Returning `length` goes on;
// returning 0 for a piece that has bytes makes libcurl end the transfer. A non-2xx body goes into
// the response and never to the sink, so a caller writing a file does not get an error page in it.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  t.response.received += length;

  if (status / 100 != 2) {
    const std::size_t kept = t.request.error_body_kept;
    // Space left for the error text. With 1000 bytes to keep and 900 already held, room is 100, so
    // a 500-byte piece adds 100. Taking the smaller value first keeps the unsigned subtraction
    // from wrapping.
    const std::size_t room = kept - std::min(kept, t.response.body.size());
    t.response.body.append(data, std::min(room, length));
    // Reads on past the kept bytes up to the limit. With 100 bytes kept and pieces of 16384, the
    // fourth brings the total to 65536 and passes; the fifth exceeds it and ends the exchange.
    if (t.response.received <= std::max<std::uint64_t>(kErrorBodyRead, kept)) return length;
    t.error_body_cut = true;
    return 0;
  }

  curl_off_t announced = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t max = t.request.max_body_bytes;
  // Tested before the sink is called, so a body announced as too long delivers nothing. The length
  // is -1 when the server gave none, and then the running total below is the limit.
  if (announced >= 0 && static_cast<std::uint64_t>(announced) > max) {
    t.error = "The server announced " + std::to_string(announced) + " bytes, more than the " + std::to_string(max) +
              " bytes expected.";
    return 0;
  }
  // `received` already includes this piece, so the sink never gets a byte beyond the maximum; a
  // body of exactly that size passes.
  if (t.response.received > max) {
    t.error = "The server sent more than the " + std::to_string(max) + " bytes expected.";
    return 0;
  }
  const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), length);
  // With a chunk handler the response body stays empty. A handler that refuses a piece ends the
  // transfer, and its own text becomes the error.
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
  // Several threads may start their first request together, and global initialisation is not
  // thread-safe in every libcurl build. The flag lets one of them run it while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Makes libcurl's text end like the other messages: "timed out\n" becomes "timed out.", and a text
// that already ends in a full stop keeps just that one.
std::string sentence(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.ends_with('.')) text += '.';
  return text;
}

// One exchange: the easy handle set up for a request, and what came back on it.
class Exchange {
 public:
  // The address is judged before a handle exists, so a refused one causes no network traffic.
  // Plain HTTP passes for a loopback host, or for any host when the request allows it.
  static std::expected<std::unique_ptr<Exchange>, std::string> open(const HttpRequest& request, HttpBodySink sink) {
    auto parts = split_url(request.url);
    const bool allowed =
        parts && (parts->scheme == "https" ||
                  (parts->scheme == "http" && (request.plain_http_anywhere || is_loopback_host(parts->host))));
    if (!allowed) {
      return std::unexpected("Only HTTPS addresses can be fetched (plain HTTP only on this computer), not " +
                             request.url + ".");
    }
    initialise_curl_once();
    Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return std::unexpected(std::string("The HTTP library could not start a request."));
    return std::unique_ptr<Exchange>(new Exchange(request, std::move(sink), std::move(easy), std::move(*parts)));
  }

  CURL* handle() const { return easy_.get(); }

  // What the exchange answers once libcurl ended it with `code`.
  std::expected<HttpResponse, std::string> finish(CURLcode code) {
    // The status is read first because a cut error body is returned as a response and needs it.
    // The response is moved out below, so finish is meant to be called once per exchange.
    curl_easy_getinfo(handle(), CURLINFO_RESPONSE_CODE, &transfer_.response.status);
    // Comes before the look at `code`, which would say no more than that writing failed.
    if (transfer_.error) return std::unexpected(*transfer_.error);
    if (code == CURLE_OK || transfer_.error_body_cut) return std::move(transfer_.response);
    // The first address has already passed the scheme check in open, so this code is put down to a
    // redirect that CURLOPT_REDIR_PROTOCOLS_STR refused.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      return std::unexpected("The server at " + parts_.host + " redirected to an address that is not HTTPS.");
    }
    // The buffer holds the details of this failure when libcurl wrote some; otherwise the general
    // text for the code has to do.
    const std::string detail = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code);
    return std::unexpected(sentence("The request to " + parts_.host + " failed: " + detail));
  }

 private:
  // Gives libcurl pointers to `transfer_` and `error_buffer_` inside this object, so an Exchange
  // must stay at one address. That is why open returns it in a unique_ptr.
  Exchange(const HttpRequest& request, HttpBodySink sink, Easy easy, UrlParts parts)
      : easy_(std::move(easy)),
        parts_(std::move(parts)),
        user_agent_(std::string("vornix-workflow/") + build::kVersion),
        transfer_{request, std::move(sink), easy_.get(), {}, std::nullopt, false} {
    CURL* curl = easy_.get();
    if (request.bearer_token) {
      const std::string line = "Authorization: Bearer " + *request.bearer_token;
      headers_.reset(curl_slist_append(nullptr, line.c_str()));
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stricter than the line above: a request that starts on loopback HTTP may not be redirected
    // to plain HTTP, even on loopback, unless the request allows it anywhere.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.plain_http_anywhere ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    if (request.total_timeout)
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout->count()));
    // Together with the next option, ends a transfer that stays below one byte per second for the
    // stall time. This is what stops a silent server when no total timeout is set.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer_);
  }

  Easy easy_;
  HeaderList headers_{nullptr, &curl_slist_free_all};
  UrlParts parts_;
  std::string user_agent_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  // Declared after `easy_` because its initialiser takes the raw handle from there, and members
  // are initialised in the order of declaration.
  Transfer transfer_;
};

using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

}  // namespace

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request, const HttpBodySink& sink) {
  auto exchange = Exchange::open(request, sink);
  if (!exchange) return std::unexpected(std::move(exchange.error()));
  return (*exchange)->finish(curl_easy_perform((*exchange)->handle()));
}

// Runs up to `parallel` exchanges on the calling thread and returns when none is left. Handler
// calls come from this thread too, so a slow one holds up every transfer. An index gets at most
// one on_end, and none if it was dropped because `wanted` said no.
void http_get_many(std::span<const HttpRequest> requests, std::size_t parallel, const HttpManyHandler& handler) {
  initialise_curl_once();
  // With 0 the filling loop below would start nothing and the outer loop would spin forever.
  parallel = std::max<std::size_t>(parallel, 1);
  Multi multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (handler.wanted(i))
        handler.on_end(i, std::unexpected(std::string("The HTTP library could not start a request.")));
    }
    return;
  }
  // Connections stay open between exchanges, so the next file reuses one.
  curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(parallel));
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(parallel));

  std::map<CURL*, std::pair<std::size_t, std::unique_ptr<Exchange>>> running;
  const auto end_running = [&](std::map<CURL*, std::pair<std::size_t, std::unique_ptr<Exchange>>>::iterator it) {
    curl_multi_remove_handle(multi.get(), it->first);
    return running.erase(it);
  };
  std::size_t next = 0;
  for (;;) {
    // Asked again on every pass, so a running exchange can be abandoned halfway. Erasing gives
    // back the next iterator, which keeps the walk valid.
    for (auto it = running.begin(); it != running.end();) {
      it = handler.wanted(it->second.first) ? std::next(it) : end_running(it);
    }
    while (running.size() < parallel && next < requests.size()) {
      const std::size_t index = next++;
      if (!handler.wanted(index)) continue;
      HttpBodySink sink;
      // `index` is captured by value because the sink outlives this pass of the loop.
      sink.on_chunk = [&handler, index](std::span<const std::uint8_t> chunk) { return handler.on_chunk(index, chunk); };
      auto exchange = Exchange::open(requests[index], std::move(sink));
      if (!exchange) {
        handler.on_end(index, std::unexpected(std::move(exchange.error())));
        continue;
      }
      CURL* curl = (*exchange)->handle();
      curl_multi_add_handle(multi.get(), curl);
      // Keyed by the easy handle, since that is how libcurl's completion messages name an
      // exchange.
      running.emplace(curl, std::make_pair(index, std::move(*exchange)));
    }
    if (running.empty()) {
      if (next >= requests.size()) break;
      continue;
    }
    int active = 0;
    curl_multi_perform(multi.get(), &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto it = running.find(message->easy_handle);
      if (it == running.end()) continue;
      // Copied now because the message does not survive removing its handle from the multi handle.
      const CURLcode code = message->data.result;
      const std::size_t index = it->second.first;
      auto outcome = it->second.second->finish(code);
      // Removed from the multi handle before the Exchange, and with it the easy handle, is
      // destroyed.
      end_running(it);
      handler.on_end(index, std::move(outcome));
    }
    // Wakes for network activity, or after a while to ask `wanted` again.
    if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
}

}  // namespace vornix::platform
