// Loaded into the app's web process: gives the bridge world of the top frame the direct channel to
// the host (shell/direct_channel_protocol.hpp). Nothing else of the page changes; without this
// module, or while its channel is not there yet, every call takes the message path.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "platform/linux/shell/direct_channel_protocol.hpp"

namespace {

using vornix::platform::kBridgeWorld;
using vornix::platform::kDirectCallFunction;
using vornix::platform::kDirectChannelMessage;
using vornix::platform::kMaxDirectAnswerBytes;
using vornix::platform::kMaxDirectCallBytes;
using vornix::platform::receive_frame;
using vornix::platform::send_frame;

constexpr const char* kPageChannelKey = "vornix-direct-channel";
// An answer slower than this gives the channel up: the call, and every later one, takes the
// message path. The host answers here only what needs no waiting.
constexpr int kAnswerTimeoutMs = 2000;

// One page's end of the channel; closed, for good, at the first fault.
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { close_fd(); }

  void attach(int fd) {
    close_fd();
    fd_ = fd;
  }

  // Sends the call and reads its answer frame into `answer`. False when the call takes the
  // message path: the host gave it back (an empty frame), or a fault, which closes the channel.
  bool call(std::string_view text, std::string& answer) {
    if (fd_ < 0 || text.size() > kMaxDirectCallBytes) return false;
    if (!send_frame(fd_, text) || !receive_frame(fd_, answer, kMaxDirectAnswerBytes, kAnswerTimeoutMs)) {
      close_fd();
      return false;
    }
    return !answer.empty();
  }

 private:
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

using ChannelRef = std::shared_ptr<Channel>;

void delete_channel_ref(gpointer ref) { delete static_cast<ChannelRef*>(ref); }

// kDirectCallFunction(CALL): the answer frame's text ("1\n…" or "0\n…"), or null.
char* direct_call(const char* text, gpointer data) {
  std::string answer;
  if (text == nullptr || !(*static_cast<ChannelRef*>(data))->call(text, answer)) return nullptr;
  return g_strndup(answer.data(), answer.size());
}

void on_channel_answer(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<Channel>> wanted(static_cast<std::weak_ptr<Channel>*>(data));
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (answer == nullptr) return;
  GUnixFDList* fds = webkit_user_message_get_fd_list(answer);
  const int fd = fds != nullptr && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  g_object_unref(answer);
  if (fd < 0) return;
  if (const ChannelRef channel = wanted->lock()) {
    channel->attach(fd);
  } else {
    ::close(fd);
  }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* channel = new ChannelRef(std::make_shared<Channel>());
  g_object_set_data_full(G_OBJECT(page), kPageChannelKey, channel, delete_channel_ref);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kDirectChannelMessage, nullptr), nullptr,
                                       on_channel_answer, new std::weak_ptr<Channel>(*channel));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const auto* channel = static_cast<ChannelRef*>(g_object_get_data(G_OBJECT(page), kPageChannelKey));
  if (channel == nullptr) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, kDirectCallFunction, G_CALLBACK(direct_call), new ChannelRef(*channel),
                             delete_channel_ref, G_TYPE_STRING, 1, G_TYPE_STRING);
  jsc_context_set_value(context, kDirectCallFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  // The world lives as long as the process; the user scripts of the same name run in it.
  g_signal_connect(webkit_script_world_new_with_name(kBridgeWorld), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
