/*
 * Answers HTTP requests on a loopback port from a table of routes, using one background thread.
 * The constructor listens before it starts the thread, so a client can connect as soon as the
 * object exists. For each connection the thread reads the request head, records it under its path,
 * copies the matching route and sends it, then closes the connection. The test thread and the
 * server thread share the two maps, and mutex_ guards both.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vornix::test {
namespace {

void send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, so the loop drops what was sent and goes on with the
    // rest. Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
    // SIGPIPE and end the whole test process.
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away, for example after refusing the body
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

// The port is left at 0, so the system picks a free one and getsockname() reports which. port_ is
// set before the thread starts and does not change afterwards, so url() needs no lock.
LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the loopback server could not listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  ::shutdown(listener_, SHUT_RDWR);  // accept() returns at once
  // The listener is closed only after the thread has ended; closed earlier, its descriptor number
  // could be reused while serve() still passes it to accept4().
  thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// A second call for the same path replaces the first route, so a test can change the answer
// between requests.
void LoopbackServer::route(const std::string& path, Route route) {
  const std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string LoopbackServer::last_request(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto it = requests_.find(path);
  return it == requests_.end() ? std::string() : it->second;
}

void LoopbackServer::serve() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    answer(connection);
    ::close(connection);
  }
}

// Only the head is awaited, up to its blank line; a client that closes before that gets no reply
// and leaves no record.
void LoopbackServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  const std::size_t path_start = head.find(' ') + 1;
  // For "GET /dl/a HTTP/1.1" the first space is at 3, so the path starts at 4; the next space is
  // at 9, which gives the five characters "/dl/a".
  const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
  Route route{404, "no such path", {}, {}};
  {
    // The route is copied so that the lock is not held while sending. The request is recorded even
    // when no route matches and the 404 goes out.
    const std::lock_guard lock(mutex_);
    requests_[path] = head.substr(0, head.find("\r\n\r\n"));
    if (const auto it = routes_.find(path); it != routes_.end()) route = it->second;
  }
  std::string reply = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
  // value_or() removes only the outer optional. Unset gives the body's size, a set number is sent
  // even if it differs from the body, and a set but empty inner value leaves the header out.
  const std::optional<std::uint64_t> length = route.content_length.value_or(route.body.size());
  if (length && route.status != 204) reply += "Content-Length: " + std::to_string(*length) + "\r\n";
  for (const auto& [name, value] : route.headers) reply += name + ": " + value + "\r\n";
  reply += "Connection: close\r\n\r\n";
  send_all(connection, reply);
  send_all(connection, route.body);
}

}  // namespace vornix::test
