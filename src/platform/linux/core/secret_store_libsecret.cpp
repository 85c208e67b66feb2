// Secure storage through the Secret Service (libsecret). The calls block on D-Bus until the
// service answers. Nothing is ever written anywhere else.
#include <libsecret/secret.h>

#include <memory>

#include "build_config.hpp"
#include "core/unicode.hpp"
#include "platform/secret_store.hpp"

namespace vornix::platform {
namespace {

// unique_ptr skips its deleter for null, so an ErrorPtr can wrap the result of a call that
// reported no error.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Items match by service and account only, so items stored under another schema name by
// earlier installations are still found.
const SecretSchema* schema() {
  // Static because libsecret gets a pointer to it in every call. The entry with a null name ends
  // the attribute list.
  static const SecretSchema value = {build::kAppId,
                                     SECRET_SCHEMA_DONT_MATCH_NAME,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// The store could not be reached, is locked, or the user refused the unlock prompt.
bool is_access_error(const GError* error) {
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_INVALID_DATA;
  if (error->domain == G_DBUS_ERROR) {
    // These codes mean that no service was there, none answered or access was refused. Others,
    // such as invalid arguments, count as a failure of the store itself.
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Needs a real error, as it reads through the pointer. The prefix tells the user whether the store
// was out of reach or failed at its work.
std::string error_text(const ErrorPtr& error) {
  const std::string description = error->message != nullptr ? error->message : "unknown error";
  if (is_access_error(error.get())) return "Couldn't access platform secure storage: " + description;
  return "Platform secure storage failure: " + description;
}

}  // namespace

// Storing under a key that already has an item replaces its value, because libsecret updates an
// item whose attributes match.
std::expected<void, std::string> store_secret(std::string_view key, std::string_view value) {
  const std::string account(key);
  const std::string label = std::string(build::kProductName) + " (" + account + ")";
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  // The attributes are name and value pairs ended by a null. Reading and deleting pass the same
  // two pairs; a change in one place alone would make stored items impossible to find.
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw,
                                    "service", build::kAppId, "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(error_text(error));
  return {};
}

// Three results are kept apart: the secret, an empty optional when nothing is stored under the
// key, and an error text.
std::expected<std::optional<std::string>, std::string> read_secret(std::string_view key) {
  const std::string account(key);
  GError* raw = nullptr;
  ValuePtr secret(secret_password_lookup_binary_sync(schema(), nullptr, &raw, "service", build::kAppId, "account",
                                                     account.c_str(), nullptr));
  ErrorPtr error(raw);
  // Has to come before the null test: a failed lookup also returns null and would otherwise pass
  // for a secret that was never stored.
  if (error) return std::unexpected(error_text(error));
  if (!secret) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret.get(), &length);
  // Copied by length, so a zero byte does not cut it short, and copied at all because the bytes
  // belong to `secret`, which is released on return.
  std::string text(bytes, length);
  // store_secret takes bytes as they come, so this is where text that is not UTF-8 is held back
  // from callers.
  if (!unicode::is_valid_utf8(text)) {
    return std::unexpected(std::string("Platform secure storage failure: the stored secret is not valid UTF-8."));
  }
  return std::optional<std::string>(std::move(text));
}

// Deleting a key with nothing stored succeeds, so callers need not look it up first.
std::expected<void, std::string> delete_secret(std::string_view key) {
  const std::string account(key);
  GError* raw = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", build::kAppId, "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(error_text(error));
  return {};
}

}  // namespace vornix::platform
