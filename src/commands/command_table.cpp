/*
 * Binds each command name the page can call to its argument list, its kind and the function that
 * runs it. The dispatcher finds the row by name, decodes the arguments as the row describes and
 * hands them to the body, which reads them by position. The kind settles which thread the body
 * runs on and what it may overtake, so it is part of a command's behaviour and not a mere label.
 */
#include "commands/command_table.hpp"

#include "commands/bridge.hpp"
#include "commands/fs.hpp"
#include "commands/launch_at_login.hpp"
#include "commands/managed_files.hpp"
#include "commands/managed_migration/codex_run.hpp"
#include "commands/managed_migration/customer_block.hpp"
#include "commands/project_fs.hpp"
#include "commands/project_instance_store/project_instance_store.hpp"
#include "commands/secure_storage.hpp"
#include "commands/status_bar.hpp"
#include "commands/system.hpp"
#include "commands/version_store.hpp"

namespace vornix::commands {
namespace {

constexpr ArgType kText = ArgType::Text;
constexpr ArgType kBool = ArgType::Boolean;
// Bodies read such an argument with `optional_text`, as `fs_atomic_write` does for its file mode,
// and must handle its absence.
[[maybe_unused]] constexpr ArgType kOptText = ArgType::OptionalText;
[[maybe_unused]] constexpr ArgType kBytes = ArgType::ByteArray;
// The row names just the outer key; the fields inside the object are not described here.
[[maybe_unused]] constexpr ArgType kObject = ArgType::Object;
// The element type is not declared either: the managed file commands parse the elements themselves
// and fail with their own message.
constexpr ArgType kArray = ArgType::Array;
// With the serial worker these run one at a time in arrival order, so a write followed by a read
// of the same file keeps that order. A slow one delays those queued behind it.
constexpr CommandKind kSync = CommandKind::Sync;
// Synchronous and unable to block: answered without the worker's hop when nothing waits there.
constexpr CommandKind kQuick = CommandKind::Quick;
// May be answered at once on any calling thread, so a body of this kind must not depend on the
// event loop's thread. While worker commands are outstanding it takes its turn instead:
// `fs_exists` sent after an unfinished `fs_remove` sees the file already removed.
constexpr CommandKind kLook = CommandKind::Look;
// Each call gets its own thread, so these overlap one another and the synchronous commands. State
// they share needs a lock, as the held batches and the updater have.
[[maybe_unused]] constexpr CommandKind kAsync = CommandKind::Async;

// The order of the argument keys must match the indexes in the body. For `fs_atomic_write`,
// `targetPath` is `text(0)`, `contents` is `bytes(1)` and `fileMode` is `optional_text(2)`;
// swapping two keys of the same type would still compile and hand the body the wrong values.
const std::vector<CommandSpec>& table() {
  // Built once, on first use, and not changed afterwards. It has to be static because the
  // dispatcher keeps a span over these rows and not a copy.
  static const std::vector<CommandSpec> entries = {
      // Status bar
      {"status_bar_set_sync_state", {{"label", kText}, {"syncEnabled", kBool}}, kQuick, status_bar_set_sync_state},
      // Secure storage
      {"secure_storage_set", {{"key", kText}, {"value", kText}}, kSync, secure_storage_set},
      {"secure_storage_get", {{"key", kText}}, kSync, secure_storage_get},
      {"secure_storage_delete", {{"key", kText}}, kSync, secure_storage_delete},
      // Launch at login
      {"launch_at_login_status", {}, kSync, launch_at_login_status},
      {"launch_at_login_set", {{"enabled", kBool}}, kSync, launch_at_login_set},
      // Version store
      {"version_store_list", {}, kSync, version_store_list},
      {"version_store_get", {{"workflowSlug", kText}}, kSync, version_store_get},
      {"version_store_put", {{"record", kObject}}, kSync, version_store_put},
      {"version_store_remove", {{"workflowSlug", kText}}, kSync, version_store_remove},
      // Project instance store
      {"project_instance_store_list", {{"organizationId", kText}}, kSync, project_instance_store_list},
      {"project_instance_store_get", {{"organizationId", kText}, {"id", kText}}, kSync, project_instance_store_get},
      {"project_instance_store_claim_legacy",
       {{"organizationId", kText}, {"workflowSlug", kText}, {"projectRoot", kText}},
       kSync,
       project_instance_store_claim_legacy},
      {"project_instance_store_put", {{"record", kObject}}, kSync, project_instance_store_put},
      {"project_instance_store_remove",
       {{"organizationId", kText}, {"id", kText}},
       kSync,
       project_instance_store_remove},
      {"project_instance_store_migrate_legacy_default_root",
       {{"currentProjectsRoot", kText}},
       kSync,
       project_instance_store_migrate_legacy_default_root},
      // System integration
      {"system_open_path", {{"path", kText}}, kSync, system_open_path},
      {"system_open_codex", {{"projectRoot", kText}, {"prompt", kText}}, kSync, system_open_codex},
      {"system_toolbox_path_status", {{"toolboxPath", kText}}, kLook, system_toolbox_path_status},
      {"project_system_open_path", {{"projectsRoot", kText}, {"path", kText}}, kSync, project_system_open_path},
      {"project_system_open_codex",
       {{"projectsRoot", kText}, {"projectRoot", kText}, {"prompt", kText}},
       kSync,
       project_system_open_codex},
      // Managed files
      {"fs_atomic_write",
       {{"targetPath", kText}, {"contents", kBytes}, {"fileMode", kOptText}},
       kSync,
       fs_atomic_write},
      {"fs_ensure_dir", {{"dirPath", kText}}, kSync, fs_ensure_dir},
      {"fs_exists", {{"path", kText}}, kLook, fs_exists},
      {"fs_is_writable", {{"dirPath", kText}}, kSync, fs_is_writable},
      {"fs_read_text", {{"path", kText}}, kSync, fs_read_text},
      {"fs_remove", {{"path", kText}}, kSync, fs_remove},
      {"fs_sha256", {{"path", kText}}, kSync, fs_sha256},
      // Project files
      {"project_fs_resolve_root", {{"projectsRoot", kText}}, kSync, project_fs_resolve_root},
      {"project_fs_atomic_write",
       {{"projectsRoot", kText}, {"targetPath", kText}, {"contents", kBytes}, {"fileMode", kOptText}},
       kSync,
       project_fs_atomic_write},
      {"project_fs_atomic_write_if_sha256",
       {{"projectsRoot", kText},
        {"targetPath", kText},
        {"contents", kBytes},
        {"fileMode", kOptText},
        {"expectedSha256", kOptText}},
       kSync,
       project_fs_atomic_write_if_sha256},
      {"project_fs_ensure_dir", {{"projectsRoot", kText}, {"dirPath", kText}}, kSync, project_fs_ensure_dir},
      {"project_fs_exists", {{"projectsRoot", kText}, {"path", kText}}, kLook, project_fs_exists},
      {"project_fs_is_writable", {{"projectsRoot", kText}, {"dirPath", kText}}, kSync, project_fs_is_writable},
      {"project_fs_read_text", {{"projectsRoot", kText}, {"path", kText}}, kSync, project_fs_read_text},
      {"project_fs_sha256", {{"projectsRoot", kText}, {"path", kText}}, kSync, project_fs_sha256},
      // Bridge
      {"sync_entry", {}, kQuick, sync_entry},
      // Managed migration
      {"managed_migration_append_customer_block",
       {{"projectsRoot", kText},
        {"projectRoot", kText},
        {"destination", kText},
        {"migrationId", kText},
        {"content", kText}},
       kSync,
       managed_migration_append_customer_block},
      {"managed_migration_run", {{"request", kObject}}, kAsync, managed_migration_run},
      // Managed files in batches
      {"managed_files_fetch", {{"batchId", kText}, {"files", kArray}}, kAsync, managed_files_fetch},
      {"managed_files_commit", {{"batchId", kText}, {"fileModes", kArray}}, kAsync, managed_files_commit},
      {"managed_files_cancel", {{"batchId", kText}}, kQuick, managed_files_cancel},
      {"managed_files_status", {{"paths", kArray}, {"hash", kBool}}, kAsync, managed_files_status},
  };
  return entries;
}

}  // namespace

// The span points into the static vector, so it stays valid after the return.
std::span<const CommandSpec> command_table() { return table(); }

}  // namespace vornix::commands
