// The host's side of the page's direct channel (direct_channel_protocol.hpp): one socket pair per
// web process that asks, each served by a thread of its own until the web process closes its end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace vornix::platform {

class DirectChannels {
 public:
  // Runs on a channel's thread: the answer to a call, or empty to send it the message path.
  using Answer = std::function<std::optional<CommandResult>(std::string_view command, const Json& arguments)>;

  explicit DirectChannels(Answer answer);
  // Answers nothing more: a call still running ends first, later ones take the message path.
  ~DirectChannels();
  DirectChannels(const DirectChannels&) = delete;
  DirectChannels& operator=(const DirectChannels&) = delete;

  // Whether the view shows the app's own page: only then are calls answered (main thread).
  void set_app_page(bool app_page);

  // A new channel: the web process's end, for the caller to hand over and close, or -1 (no
  // socket, or already as many channels open as a view ever needs).
  int open();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vornix::platform
