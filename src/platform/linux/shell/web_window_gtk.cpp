// GTK 3 + WebKitGTK 4.1 implementation of the host window and main loop.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bridge_world.hpp"
#include "platform/linux/shell/bridge_call.hpp"
#include "platform/linux/shell/direct_channel.hpp"
#include "platform/linux/shell/direct_channel_protocol.hpp"
#include "platform/linux/shell/gobject_ptr.hpp"
#include "platform/shell.hpp"

namespace vornix::platform {
namespace {

// Opens a URL with the desktop's handler (xdg-open), without waiting.
void open_external_url(const std::string& url) {
  // The URL is an argument of its own and passes through no shell, so characters such as & or ; in
  // it have no special meaning. The casts only fit GLib's signature.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  g_spawn_async(nullptr, argv, nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

// True when the machine has a GPU render node (/dev/dri/renderD*) that WebKit can composite on.
bool has_render_node() {
  // With the error_code overloads a missing or unreadable /dev/dri throws nothing: the loop is
  // skipped and the answer is false.
  std::error_code error;
  std::filesystem::directory_iterator entry("/dev/dri", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The folder of the web process's extension: beside the program in the build folder, else
// lib/vornix-workflow/web-extensions beside the program's bin folder (a version folder, /usr).
std::optional<std::filesystem::path> web_extension_directory() {
  std::error_code error;
  // Resolves the link to the real program file, so a start through a symbolic link still looks
  // beside the installed program. For /usr/bin/app the candidates are /usr/bin/web-extensions,
  // then /usr/lib/vornix-workflow/web-extensions.
  const auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  const auto folder = program.parent_path();
  for (const auto& candidate :
       {folder / "web-extensions", folder.parent_path() / "lib" / "vornix-workflow" / "web-extensions"}) {
    if (std::filesystem::is_regular_file(candidate / kDirectChannelExtensionFile, error)) return candidate;
  }
  return std::nullopt;
}

// A prefix match alone would also accept a longer host name that begins with the origin. So the
// origin must be followed by nothing, or by the start of a path, query or fragment: origin + "/a"
// passes, origin + "x" does not.
bool is_app_url(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Returns a reference that the caller must release, or null when the data is not a readable PNG.
GdkPixbuf* pixbuf_from_png(std::string_view png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  // The image is complete only after the close, which also reports data that was cut short.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf and is released on return, so the caller needs a reference of its
  // own.
  return pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

// Blocks the calling thread until the stream ends; a null stream gives an empty text.
std::string read_stream(GInputStream* input) {
  std::string out;
  if (input == nullptr) return out;
  char buffer[65536];
  for (;;) {
    const gssize n = g_input_stream_read(input, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves to the heap so that the GBytes can point into it without a copy. The free
  // function deletes it with the last reference to the bytes.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const gsize length = g_bytes_get_size(bytes);
  // The stream holds its own reference to the bytes, so ours can go once the length is read.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Joins one GTK window, its web view and the delegate that answers the page. Calls reach the
// delegate by script message or direct channel, resource requests by the app's URI scheme, and
// events go back through emit. Signal handlers get a raw pointer to this object, and the "destroy"
// handlers set window_ and view_ to null, which is why the methods test them first.
class GtkWebWindow final : public WebWindow {
 public:
  // The lambda runs on the direct channels' threads, not on the main thread, so
  // answer_bridge_call_now must be able to run there.
  GtkWebWindow(const WebWindowConfig& config, WebWindowDelegate& delegate)
      : delegate_(delegate), direct_channels_([&delegate](std::string_view command, const Json& arguments) {
          return delegate.answer_bridge_call_now(command, arguments);
        }) {
    build(config);
  }

  ~GtkWebWindow() override {
    // Destroying the window also destroys the view inside it. Both "destroy" handlers run here,
    // while the members they write to still exist.
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  std::optional<std::string> show_and_focus() override {
    if (window_ == nullptr) return "The Vornix Workflow window is unavailable.";
    // Covers a minimized window, one hidden by a close request and one that was never shown;
    // present then raises it and asks for the focus.
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return std::nullopt;
  }

  // True means that the script was handed to the view, not that the page has handled the event: no
  // callback waits for the outcome.
  bool emit(std::string_view event, const Json& payload) override {
    if (view_ == nullptr) return false;
    const Json detail = {{"event", event}, {"payload", payload}};
    // The JSON stands in the script as an object literal. Non-ASCII characters are escaped, and
    // invalid UTF-8 is replaced instead of making dump throw.
    const std::string script = "window.dispatchEvent(new CustomEvent('vornix:host-event', {detail: " +
                               detail.dump(-1, ' ', true, Json::error_handler_t::replace) + "}));";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
  }

  // Asks for the view's current address, so the answer can change with each navigation. Main
  // thread only; the channel threads read the flag that "notify::uri" keeps up to date.
  bool is_app_page() const {
    const gchar* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    return uri != nullptr && is_app_url(uri);
  }

 private:
  // The order matters: the context and the content manager are set up before the view is created
  // with them, and the signals are connected before the first load.
  void build(const WebWindowConfig& config) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &GtkWebWindow::on_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marks the scheme as secure, so the page can use web features that need a secure context, and
    // lets requests to it follow the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

    // The command handler lives in a script world of its own, and the script that passes the
    // page's calls to it runs in the top frame only: no other frame can reach the host.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornix", kBridgeWorld);
    // The part after "::" must be the handler name registered above, or on_message gets no calls.
    g_signal_connect(content, "script-message-with-reply-received::vornix", G_CALLBACK(&GtkWebWindow::on_message),
                     this);
    // Document start puts the bridge in place before the page's own scripts run.
    WebKitUserScript* bridge_script =
        webkit_user_script_new_for_world(kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge_script);
    webkit_user_script_unref(bridge_script);

    // The web process's extension gives the page a direct channel for calls the host answers at
    // once; without it, every call takes the message path.
    if (const auto extensions = web_extension_directory()) {
      // A web process takes this setting when it starts, so it must be made before the view
      // exists.
      webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
    }

    if (config.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkWebWindow::on_automation_started), this);
    }
    // Built through g_object_new because the context, content manager and automation flag can be
    // given only at construction. The new view has a floating reference, which the window takes
    // over in gtk_container_add.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", config.automation ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the content manager.
    g_object_unref(content);
    if (!config.automation && !has_render_node()) {
      // Without a GPU, compositing runs on a software GL renderer: the first frame comes later and
      // the web process holds about 100 MiB more. The automation window keeps it, because
      // WebDriver takes its screenshots from the compositor.
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebWindow::on_create), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&GtkWebWindow::on_user_message), this);
    // Copies the page check into an atomic flag, since the channel threads must not call WebKit
    // themselves.
    g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                       auto* window = static_cast<GtkWebWindow*>(self);
                       window->direct_channels_.set_app_page(window->is_app_page());
                     }),
                     this);
    g_signal_connect(view_, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkWebWindow*>(self)->view_ = nullptr; }),
                     this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    if (GdkPixbuf* icon = pixbuf_from_png(config.icon_png)) {
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      gtk_window_set_default_icon(icon);
      // The window and the default icon hold references of their own.
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // A close request hides the window; the process keeps running with its status-bar item.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                       gtk_widget_hide(widget);
                       // TRUE stops GTK's default handler, which would destroy the window and the
                       // view with it.
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(
        window_, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkWebWindow*>(self)->window_ = nullptr; }), this);
    // Loaded last, so that the policy, address and channel handlers already see the first page.
    webkit_web_view_load_uri(view_, config.start_url.c_str());
    if (config.visible_at_start) {
      gtk_widget_show_all(window_);
    } else {
      // Only the view is marked visible; the window itself stays hidden until show_and_focus.
      gtk_widget_show(GTK_WIDGET(view_));
    }
  }

  // The window never leaves the app's origin; other links open in the system browser.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Other decisions, such as those about responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    // Only a navigation of this view is let through; a new-window request is not, even for the
    // app's own address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_app_url(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The user gesture is required so that a script cannot open the browser by itself, and other
    // schemes are not passed to the desktop.
    if (uri != nullptr && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://")) &&
        webkit_navigation_action_is_user_gesture(action)) {
      open_external_url(uri);
    }
    // Also reached after the link went to the browser: this view must stay where it is.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Null means that no new view is made, for example when a script calls window.open.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A WebDriver session drives the one existing view instead of opening a new one.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Vornix Workflow");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                       // Nothing new is created: the session gets the pointer to the view that
                       // this window already shows.
                       return static_cast<GtkWebWindow*>(self)->view_;
                     }),
                     data);
  }

  // Takes a call on the message path. The delegate may answer now or later through the callback,
  // and TRUE tells WebKit that the reply is taken care of.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (!self->is_app_page()) {
      webkit_script_message_reply_return_error_message(reply, "Commands are answered only for the app's own page.");
      return TRUE;
    }
    // The bridge world's script sends each call as JSON text; anything else is no call.
    GCharPtr json_text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    // A value that is not a string is parsed as the text "null". That is valid JSON but no object,
    // so it ends in the same refusal as a call without a command name.
    auto call = parse_bridge_call(json_text ? json_text.get() : "null");
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, call.error().c_str());
      return TRUE;
    }
    // The answer can come after this handler has returned, so the reply and the script context are
    // kept alive until then. The callback gives up the reply's reference, so it must run exactly
    // once.
    webkit_script_message_reply_ref(reply);
    GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    self->delegate_.on_bridge_call(
        std::move(call->command), std::move(call->arguments),
        [reply, context = std::shared_ptr<JSCContext>(context.release(), GObjectUnref{})](CommandResult result) {
          if (result) {
            // The page gets a plain string holding JSON and parses it itself.
            GObjectPtr<JSCValue> answer(jsc_value_new_string(context.get(), bridge_result_text(*result).c_str()));
            webkit_script_message_reply_return_value(reply, answer.get());
          } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
          }
          webkit_script_message_reply_unref(reply);
        });
    return TRUE;
  }

  // The web process's extension asks for its page's direct channel.
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // FALSE leaves messages with other names to other handlers.
    if (g_strcmp0(webkit_user_message_get_name(message), kDirectChannelMessage) != 0) return FALSE;
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    // The list takes a duplicate of the descriptor, so this one must be closed; left open, it
    // would keep the serving thread from seeing the web process hang up. When open gives -1, the
    // reply still goes out, with an empty list.
    if (const int fd = self->direct_channels_.open(); fd >= 0) {
      (void)g_unix_fd_list_append(fds.get(), fd, nullptr);
      ::close(fd);
    }
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new_with_fd_list(kDirectChannelMessage, nullptr, fds.get()));
    return TRUE;
  }

  // Turns a request for the app's scheme into a SchemeRequest for the delegate. The scheme is
  // registered on the default context, which other views can share, so a request from another view
  // is refused first.
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (webkit_uri_scheme_request_get_web_view(request) != self->view_) {
      GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Unknown web view."));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    SchemeRequest incoming;
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    // Without flags GLib decodes percent escapes, so the delegate sees "/a b" for "/a%20b". An
    // address that cannot be parsed leaves path and query as they were.
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
      incoming.path = g_uri_get_path(parsed);
      const gchar* query = g_uri_get_query(parsed);
      incoming.query = query != nullptr ? query : "";
      g_uri_unref(parsed);
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      const char* origin = soup_message_headers_get_one(headers, "Origin");
      incoming.origin = origin != nullptr ? origin : "";
    }
    // Tells what page the view shows at this moment; the delegate decides what that allows.
    incoming.from_app_page = self->is_app_page();
    // For other methods the body is not read at all.
    if (incoming.method == "POST") {
      GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
      incoming.body = read_stream(body.get());
    }
    // Keeps the request alive until the delegate responds, perhaps after this function has
    // returned. The callback finishes it and drops the reference, so it must run exactly once.
    g_object_ref(request);
    self->delegate_.on_scheme_request(std::move(incoming), [request](SchemeResponse response) {
      finish_scheme_request(request, std::move(response));
      g_object_unref(request);
    });
  }

  // Must outlive this window: the direct channels can call it until they are destroyed.
  WebWindowDelegate& delegate_;
  // Its destructor waits for an answer still running on a channel's thread, so none reaches the
  // delegate after this object is gone.
  DirectChannels direct_channels_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace

std::optional<std::string> init_toolkit(std::string_view app_id) {
  // Without a GPU, the web view's GL runs on a software rasterizer, and painting the page through
  // it costs several times what Skia's own CPU painting does: the page is painted on the CPU and GL
  // only composites. Set before anything starts a thread or a web process, which inherits it; a
  // value already in the environment is kept.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // Set before GTK starts, which takes the window's class from this name; desktops use it to match
  // the window to its launcher entry.
  g_set_prgname(std::string(app_id).c_str());
  // Unlike gtk_init, this returns when there is no display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
  return std::nullopt;
}

std::expected<std::unique_ptr<WebWindow>, std::string> create_web_window(const WebWindowConfig& config,
                                                                         WebWindowDelegate& delegate) {
  // The delegate is kept by reference, while config is read only during construction.
  return std::make_unique<GtkWebWindow>(config, delegate);
}

void debug_log(const std::string& line) {
  // Skips the formatting when the default writer would drop the line anyway.
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "vornix")) return;
  // The line goes in as an argument, so a percent sign in it is not read as a format.
  g_log("vornix", G_LOG_LEVEL_DEBUG, "%s", line.c_str());
}

void run_main_loop() { gtk_main(); }
// Ends the innermost running gtk_main, so it needs a loop that has already started.
void quit_main_loop() { gtk_main_quit(); }

}  // namespace vornix::platform
