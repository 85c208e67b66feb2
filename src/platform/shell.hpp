// The windowing side of the host: one web-view window, the status-bar item and the main
// loop. Linux: GTK 3, WebKitGTK 4.1 and an AppIndicator (StatusNotifier) item.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/status_menu.hpp"

namespace vornix::platform {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct SchemeRequest {
  std::string method;
  std::string path;  // URL path, percent-decoded, with the query removed
  std::string query;
  std::string origin;          // the Origin header, empty when absent
  bool from_app_page = false;  // the requesting view shows a page of the app's origin
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

class WebWindowDelegate {
 public:
  virtual ~WebWindowDelegate() = default;
  // A JSON call from the app's own page. `reply` may run later, on the main thread.
  virtual void on_bridge_call(std::string command, Json arguments, std::function<void(CommandResult)> reply) = 0;
  // The same call from the page's direct channel, on a thread of that channel: its answer when
  // the host can give it there and then without waiting for anything, else empty, and the call
  // comes again through on_bridge_call in its turn.
  virtual std::optional<CommandResult> answer_bridge_call_now(std::string_view command, const Json& arguments) = 0;
  // A request on the app's scheme. `respond` may run later, on the main thread.
  virtual void on_scheme_request(SchemeRequest request, std::function<void(SchemeResponse)> respond) = 0;
};

struct WebWindowConfig {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string start_url;
  std::string_view icon_png;
  bool visible_at_start = true;
  // Test builds only: let a WebDriver session (WebKitWebDriver) drive this window's view.
  bool automation = false;
};

class WebWindow {
 public:
  virtual ~WebWindow() = default;
  // Un-minimize, show, focus; stops at the first step that fails and returns its text.
  virtual std::optional<std::string> show_and_focus() = 0;
  // Delivers a host event to every listener of that name in the page.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual std::optional<std::string> set_text(std::string_view entry_id, std::string_view text) = 0;
  virtual std::optional<std::string> set_enabled(std::string_view entry_id, bool enabled) = 0;
};

// Prepares the toolkit; an error text when no display can be opened. The windows carry
// `app_id` as their class, so the desktop matches them to the installed desktop entry.
std::optional<std::string> init_toolkit(std::string_view app_id);

// One running copy per desktop session: the first start owns `app_id` on the session bus
// (GApplication); a later start asks that copy to show its window and learns it should end.
enum class InstanceRole { Primary, Secondary };

struct SingleInstance {
  std::string app_id;
  // False: this copy neither claims the name nor defers to another (test automation runs).
  bool unique = true;
  // In the primary copy, on the main loop, whenever another start asked for the window.
  std::function<void()> on_started_again;
};

std::expected<InstanceRole, std::string> claim_single_instance(SingleInstance instance);

std::expected<std::unique_ptr<WebWindow>, std::string> create_web_window(const WebWindowConfig& config,
                                                                         WebWindowDelegate& delegate);

std::expected<std::unique_ptr<StatusItem>, std::string> create_status_item(
    std::string_view icon_png, std::function<void(std::string_view entry_id)> on_activate);

void run_main_loop();
void quit_main_loop();

// A debug line in the host's log domain "vornix" (shown with G_MESSAGES_DEBUG=vornix).
void debug_log(const std::string& line);

}  // namespace vornix::platform
