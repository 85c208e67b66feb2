/*
 * Passes each command straight to the platform's secret store, turning its errors into failed
 * results and a success without data into null.
 */
#include "commands/secure_storage.hpp"

#include "platform/secret_store.hpp"

namespace vornix::commands {

CommandResult secure_storage_set(const Args& args, HostContext&) {
  if (auto stored = platform::store_secret(args.text(0), args.text(1)); !stored) return fail(std::move(stored.error()));
  return Json(nullptr);
}

CommandResult secure_storage_get(const Args& args, HostContext&) {
  auto secret = platform::read_secret(args.text(0));
  if (!secret) return fail(std::move(secret.error()));
  // The read has two levels: an error was handled above, while an empty success means no secret
  // for this key and answers null.
  if (!*secret) return Json(nullptr);
  return Json(std::move(**secret));
}

CommandResult secure_storage_delete(const Args& args, HostContext&) {
  if (auto deleted = platform::delete_secret(args.text(0)); !deleted) return fail(std::move(deleted.error()));
  return Json(nullptr);
}

}  // namespace vornix::commands
