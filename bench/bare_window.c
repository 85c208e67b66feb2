// A bare WebKitGTK 4.1 window, the baseline of the app's window: a 1280x840 window with a
// one-line page and a script message handler "bench" that answers every message at once.
//   bare-window              shows the page until it is ended
//   bare-window --loop N     the page sends N messages one after another, each awaiting its
//                            answer; the program prints the rate as JSON and exits
//   bare-window --automation shows the page for WebKitWebDriver, which starts it so and drives
//                            its page as it drives the app's automation build
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><html><body><p>Vornix bench: a bare web view.</p></body></html>";

static const char kLoopScript[] =
    "(async () => {"
    "  const handler = window.webkit.messageHandlers.bench;"
    "  const message = { command: 'fs_exists', args: { path: '/' } };"
    "  const count = %d;"
    "  for (let i = 0; i < 1000; i += 1) await handler.postMessage(message);"
    "  const start = performance.now();"
    "  for (let i = 0; i < count; i += 1) await handler.postMessage(message);"
    "  const ms = performance.now() - start;"
    "  await handler.postMessage({ done: { count, ms } });"
    "})();";

static int loop_count = 0;

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer user_data) {
  (void)manager;
  (void)user_data;
  if (jsc_value_object_has_property(value, "done")) {
    JSCValue *done = jsc_value_object_get_property(value, "done");
    char *json = jsc_value_to_json(done, 0);
    printf("%s\n", json);
    fflush(stdout);
    g_free(json);
    g_object_unref(done);
    gtk_main_quit();
  }
  JSCValue *answer = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer user_data) {
  (void)user_data;
  if (event != WEBKIT_LOAD_FINISHED || loop_count <= 0) return;
  char *script = g_strdup_printf(kLoopScript, loop_count);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer view) {
  (void)context;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench-bare-window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && strcmp(argv[1], "--loop") == 0) loop_count = atoi(argv[2]);
  gboolean automation = argc == 2 && strcmp(argv[1], "--automation") == 0;

  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", NULL);
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_window_set_title(GTK_WINDOW(window), "Vornix bench");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebContext *context = webkit_web_context_get_default();
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "is-controlled-by-automation", automation, NULL));
  if (automation) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
