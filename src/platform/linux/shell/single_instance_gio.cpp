// One running copy per session through GApplication: the application id is owned on the D-Bus
// session bus by the first copy; a later start sends it "activate" and ends. A plain GApplication
// is all uniqueness needs: registering a GtkApplication also starts the desktop portal (and the
// portals it brings up) and waits for it, about 200 ms of every start before the window opens.
#include <gio/gio.h>

#include "platform/shell.hpp"

namespace vornix::platform {
namespace {

struct Activation {
  std::function<void()> on_started_again;
};

}  // namespace

std::expected<InstanceRole, std::string> claim_single_instance(SingleInstance instance) {
  if (!g_application_id_is_valid(instance.app_id.c_str()))
    return std::unexpected("The application id " + instance.app_id + " is not valid.");
  const auto flags = instance.unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  // The application lives as long as the process: the primary copy keeps its name.
  GApplication* app = g_application_new(instance.app_id.c_str(), flags);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    std::string text = "Could not register the application on the session bus: ";
    text += error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    g_object_unref(app);
    return std::unexpected(text);
  }
  if (g_application_get_is_remote(app)) {
    // Show the running copy's window; the call must leave before this process ends.
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(app);
    return InstanceRole::Secondary;
  }
  auto* activation = new Activation{std::move(instance.on_started_again)};
  g_signal_connect_data(
      app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* self = static_cast<Activation*>(data);
        if (self->on_started_again) self->on_started_again();
      }),
      activation, [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  return InstanceRole::Primary;
}

}  // namespace vornix::platform
