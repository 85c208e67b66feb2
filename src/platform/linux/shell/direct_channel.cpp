#include "platform/linux/shell/direct_channel.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/shell/bridge_call.hpp"
#include "platform/linux/shell/direct_channel_protocol.hpp"

namespace vornix::platform {
namespace {

// A web process that starts again asks again; more than this many live channels is no view's.
constexpr int kMaxChannels = 4;

}  // namespace

struct DirectChannels::Shared {
  std::mutex mutex;  // held while an answer runs; guards `answer`
  Answer answer;
  std::atomic<bool> app_page{false};
  std::atomic<int> open_channels{0};

  // The answer frame for one call's JSON text; empty sends it the message path.
  std::string answer_frame(std::string_view call_text) {
    if (!app_page.load()) return {};
    auto call = parse_bridge_call(call_text);
    if (!call) return {};
    const std::lock_guard lock(mutex);
    if (!answer) return {};
    std::optional<CommandResult> result = answer(call->command, call->arguments);
    if (!result) return {};
    return *result ? "1\n" + bridge_result_text(**result) : "0\n" + result->error();
  }

  void serve(int fd) {
    std::string call;
    while (receive_frame(fd, call, kMaxDirectCallBytes, -1) && send_frame(fd, answer_frame(call))) {
    }
    ::close(fd);
    open_channels.fetch_sub(1);
  }
};

DirectChannels::DirectChannels(Answer answer) : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
}

DirectChannels::~DirectChannels() {
  const std::lock_guard lock(shared_->mutex);
  shared_->answer = nullptr;
}

void DirectChannels::set_app_page(bool app_page) { shared_->app_page.store(app_page); }

int DirectChannels::open() {
  if (shared_->open_channels.fetch_add(1) >= kMaxChannels) {
    shared_->open_channels.fetch_sub(1);
    return -1;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    shared_->open_channels.fetch_sub(1);
    return -1;
  }
  std::thread([shared = shared_, fd = ends[0]] { shared->serve(fd); }).detach();
  return ends[1];
}

}  // namespace vornix::platform
