#include "app/app.hpp"

#include <future>
#include <thread>

#include "app/embedded_assets.hpp"
#include "bridge/dispatcher.hpp"
#include "build_config.hpp"
#include "commands/app_update.hpp"
#include "commands/command_table.hpp"
#include "core/raw_invoke.hpp"
#include "core/status_menu.hpp"
#include "platform/main_loop.hpp"
#include "platform/shell.hpp"

namespace vornix::app {
namespace {

constexpr std::string_view kSyncNowEvent = "vornix://sync-now";

// Adapts the status-bar item to the port the status-bar command writes through. Commands run
// on the dispatcher's worker; the toolkit is touched only on the main thread.
class StatusBarState final : public StatusBarPort {
 public:
  explicit StatusBarState(platform::StatusItem& item) : item_(item), main_thread_(std::this_thread::get_id()) {}
  std::optional<std::string> set_sync_status_text(std::string_view label) override {
    return on_main([&] { return item_.set_text(status_menu::kSyncStatusId, label); });
  }
  std::optional<std::string> set_sync_now_enabled(bool enabled) override {
    return on_main([&] { return item_.set_enabled(status_menu::kSyncNowId, enabled); });
  }

 private:
  template <typename F>
  std::optional<std::string> on_main(F&& change) {
    if (std::this_thread::get_id() == main_thread_) return change();
    std::promise<std::optional<std::string>> answer;
    auto answered = answer.get_future();
    platform::post_to_main([&] { answer.set_value(change()); });
    return answered.get();
  }

  platform::StatusItem& item_;
  std::thread::id main_thread_;
};

class Host final : public platform::WebWindowDelegate, public AppPort {
 public:
  Host()
      : dispatcher_(commands::command_table(), context_, platform::post_to_main, Dispatcher::SyncMode::SerialWorker),
        app_dispatcher_(commands::app_command_table(), context_, platform::post_to_main,
                        Dispatcher::SyncMode::SerialWorker) {
    context_.app = this;
  }

  void emit_event(std::string_view event, const Json& payload) override {
    platform::post_to_main([this, event = std::string(event), payload] {
      if (window_) (void)window_->emit(event, payload);
    });
  }

  void quit() override {
    platform::post_to_main([] { platform::quit_main_loop(); });
  }

  std::optional<std::string> start(const StartOptions& options) {
    platform::WebWindowConfig config;
    config.title = build::kProductName;
    config.width = 1280;
    config.height = 840;
    config.min_width = 1040;
    config.min_height = 680;
    config.start_url = std::string(platform::kAppOrigin) + "/";
    config.icon_png = embedded::window_icon_png();
    config.visible_at_start = options.window_visible;
    config.automation = options.automation;
    auto window = platform::create_web_window(config, *this);
    if (!window) return window.error();
    window_ = std::move(*window);

    // Setup: the status-bar item, its changing entries in the shared state, then the timer.
    auto item =
        platform::create_status_item(embedded::window_icon_png(), [this](std::string_view id) { on_menu_action(id); });
    if (!item) return item.error();
    status_item_ = std::move(*item);
    status_bar_ = std::make_unique<StatusBarState>(*status_item_);
    context_.status_bar = status_bar_.get();

    platform::repeat_on_main_loop(options.sync_now_period, [this] { return emit_sync_now_from_timer(); });
    return std::nullopt;
  }

  void show_window() {
    if (window_) (void)window_->show_and_focus();  // failures are ignored
  }

  void on_bridge_call(std::string command, Json arguments, std::function<void(CommandResult)> reply) override {
    // The app's own commands (about this copy and its updates) sit beside the command table.
    auto& dispatcher = find_command(commands::app_command_table(), command) != nullptr ? app_dispatcher_ : dispatcher_;
    dispatcher.call(command, arguments, std::nullopt, logged(command, std::move(reply)));
  }

  std::optional<CommandResult> answer_bridge_call_now(std::string_view command, const Json& arguments) override {
    // Only the command table has commands answered so; the app's own all take their turn.
    auto result = dispatcher_.answer_now(command, arguments);
    if (result) log_call(command, result->has_value());
    return result;
  }

  void on_scheme_request(platform::SchemeRequest request,
                         std::function<void(platform::SchemeResponse)> respond) override {
    if (request.path.starts_with(kRawInvokePrefix)) {
      handle_raw_invoke(std::move(request), std::move(respond));
      return;
    }
    auto asset = serve_asset(embedded::assets(), request.path);
    if (!asset) {
      respond({404, "text/plain; charset=utf-8", "Not found"});
      return;
    }
    respond({200, std::move(asset->content_type), std::move(asset->body)});
  }

 private:
  void handle_raw_invoke(platform::SchemeRequest request, std::function<void(platform::SchemeResponse)> respond) {
    auto answer = [respond = std::move(respond)](const CommandResult& result) {
      respond({200, "application/json", raw_invoke_answer(result)});
    };
    // Only the app's own page may run commands. Same-origin requests on the app scheme carry
    // no Origin header, so the page the view shows decides; a foreign Origin is refused.
    const bool foreign_origin = !request.origin.empty() && request.origin != platform::kAppOrigin;
    if (request.method != "POST" || !request.from_app_page || foreign_origin) {
      answer(fail("Commands are answered only for the app's own page."));
      return;
    }
    auto call = parse_raw_invoke(request.path, request.query, request.body);
    if (!call) {
      answer(fail(call.error()));
      return;
    }
    dispatcher_.call(call->command, call->arguments, std::move(call->raw), logged(call->command, std::move(answer)));
  }

  static void log_call(std::string_view command, bool answered) {
    platform::debug_log("bridge call " + std::string(command) + (answered ? " answered" : " failed"));
  }

  static Dispatcher::Completion logged(const std::string& command, Dispatcher::Completion done) {
    return [command, done = std::move(done)](CommandResult result) {
      log_call(command, result.has_value());
      done(std::move(result));
    };
  }

  void on_menu_action(std::string_view id) {
    switch (status_menu::action_for(id)) {
      case status_menu::Action::ShowWindow:
        show_window();
        break;
      case status_menu::Action::EmitSyncNow:
        platform::debug_log("status bar: sync now");
        (void)window_->emit(kSyncNowEvent, nullptr);
        break;
      case status_menu::Action::Quit:
        platform::quit_main_loop();
        break;
      case status_menu::Action::None:
        break;
    }
  }

  // The timer's tick, on the main loop. A failed emit ends the timer.
  bool emit_sync_now_from_timer() {
    platform::debug_log("timer: sync now");
    return window_ && window_->emit(kSyncNowEvent, nullptr);
  }

  HostContext context_;
  Dispatcher dispatcher_;
  Dispatcher app_dispatcher_;
  std::unique_ptr<platform::WebWindow> window_;
  std::unique_ptr<platform::StatusItem> status_item_;
  std::unique_ptr<StatusBarState> status_bar_;
};

}  // namespace

std::expected<int, std::string> run(const StartOptions& options) {
  if (auto error = platform::init_toolkit(build::kAppId)) return std::unexpected(*error);
  // The host lives for the whole process, which ends without destroying it: a command still
  // running on a worker thread at exit may hold it.
  static Host host;
  // A second start (menu, autostart, terminal) brings the running copy's window forward and
  // ends here. Test automation runs several copies side by side, so they stay out of it.
  auto role =
      platform::claim_single_instance({.app_id = build::kAppId, .unique = !options.automation, .on_started_again = [] {
                                         platform::debug_log("started again: showing the window");
                                         host.show_window();
                                       }});
  if (!role) return std::unexpected(role.error());
  if (*role == platform::InstanceRole::Secondary) {
    platform::debug_log("already running: asked the running copy to show its window");
    return 0;
  }
  if (auto error = host.start(options)) return std::unexpected(*error);
  platform::run_main_loop();
  return 0;
}

}  // namespace vornix::app
