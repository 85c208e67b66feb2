// A small HTTP/1.1 server on 127.0.0.1 for the update tests: one connection at a time, on a
// thread of its own, answering each path from a table the test fills.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vornix::test {

struct Route {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The Content-Length sent: the body's size unless set; none sends no length at all (the body
  // then ends when the connection closes).
  std::optional<std::optional<std::uint64_t>> content_length;
};

class LoopbackServer {
 public:
  LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  // "http://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;
  void route(const std::string& path, Route route);
  // The request line and headers of the last request for `path`, empty when none came.
  std::string last_request(const std::string& path) const;

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, std::string> requests_;
  std::thread thread_;
};

}  // namespace vornix::test
