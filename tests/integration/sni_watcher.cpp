// Test helper: a minimal StatusNotifierWatcher on the session bus, as a desktop panel runs.
// Status-bar items register with it; each registration (sender and path) is appended as a
// line "SENDER OBJECT_PATH" to the file given as the only argument.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Puts a watcher object on the session bus, claims the well-known name that status items look for,
// and then serves calls from the main loop. The XML here decides which calls and properties GDBus
// accepts and passes to the two callbacks. The method callback appends registrations to the file
// whose path `main` stores in a global, so that path has to be set before the loop starts.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::string g_record_path;

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  // A host registration falls through to the same empty reply but writes no line.
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // The `&` in the format borrows the string from `parameters`, so it must not be freed and is
    // valid only as long as they are.
    g_variant_get(parameters, "(&s)", &service);
    // Items register either an object path (sender is the bus name) or a bus name.
    const std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
    // For sender ":1.5", the service "/Item" is written as ":1.5 /Item", while the service
    // "org.example.Item" becomes "org.example.Item /StatusNotifierItem".
    const std::string name = service[0] == '/' ? sender : service;
    // The file is opened and closed for each line, so another process can read a registration as
    // soon as it has been made.
    if (FILE* out = std::fopen(g_record_path.c_str(), "a")) {
      std::fprintf(out, "%s %s\n", name.c_str(), path.c_str());
      std::fclose(out);
    }
  }
  // Every call needs exactly one reply, or the caller waits until its timeout. A null value stands
  // for an empty result, which fits both methods as neither declares an output.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer) {
  // Answering true tells items that a panel is present to show them.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sni-watcher RECORD_FILE\n");
    return 2;
  }
  g_record_path = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "sni-watcher: %s\n", error->message);
    return 1;
  }
  // The object is registered before the name is requested, so a client that sees the name appear
  // can call the object at once.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  // Nothing quits this loop, so the helper serves calls until it is killed.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
