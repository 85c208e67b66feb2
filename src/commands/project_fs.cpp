#include "commands/project_fs.hpp"

#include "core/path_parts.hpp"
#include "core/unicode.hpp"
#include "engine/atomic_write.hpp"
#include "engine/conditional_write.hpp"
#include "engine/directories.hpp"
#include "engine/path_policy.hpp"
#include "engine/project_read.hpp"
#include "engine/write_lock.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::commands {
namespace fs = std::filesystem;

CommandResult project_fs_resolve_root(const Args& args, HostContext&) {
  const auto root = resolve_projects_root(args.text(0));
  if (!root) return fail(root.error());
  return Json(path_text(*root));
}

CommandResult project_fs_atomic_write(const Args& args, HostContext&) {
  const std::string& root = args.text(0);
  const Bytes& contents = args.bytes(2);
  const auto mode = parse_file_mode(args.optional_text(3));
  if (!mode) return fail(mode.error());
  auto guard = project_write_lock().acquire();
  if (!guard) return fail("The project write lock is unavailable.");

  const auto target = resolve_project_target(root, args.text(1));
  if (!target) return fail(target.error());
  if (auto again = resolve_project_target(root, target->native()); !again) return fail(again.error());
  const auto parent = parent_of(*target);
  if (!parent) return fail("Target path must include a parent directory.");
  if (auto made = create_dir_all(*parent); !made) return fail(made.error());
  if (auto checked = resolve_project_target(root, parent->native()); !checked) return fail(checked.error());
  const auto staging = plain_staging_path(*target);
  if (!staging) return fail("Target path must include a file name.");
  if (auto checked = resolve_project_target(root, staging->native()); !checked) return fail(checked.error());

  if (auto written = write_staged_then_rename(*staging, *target, contents, *mode); !written) {
    return fail(written.error());
  }
  return write_result_json({*target, contents.size()});
}

CommandResult project_fs_atomic_write_if_sha256(const Args& args, HostContext&) {
  const auto written =
      write_if_sha256(args.text(0), args.text(1), args.bytes(2), args.optional_text(3), args.optional_text(4));
  if (!written) return fail(written.error());
  return write_result_json(*written);
}

CommandResult project_fs_ensure_dir(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  if (auto made = create_dir_all(*target); !made) return fail(made.error());
  if (auto again = resolve_project_target(args.text(0), target->native()); !again) return fail(again.error());
  return Json(nullptr);
}

CommandResult project_fs_exists(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  return Json(platform::status_follow(*target).has_value());
}

CommandResult project_fs_is_writable(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return Json(false);
  return Json(probe_writable(*target));
}

CommandResult project_fs_read_text(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  const auto file = open_project_file_safely(args.text(0), *target);
  if (!file) return fail(file.error());
  if (!*file) return Json(nullptr);
  auto bytes = platform::read_all((*file)->get());
  if (!bytes) return fail(os_error_text("Could not read the project file as UTF-8", bytes.error()));
  if (!unicode::is_valid_utf8(*bytes))
    return fail("Could not read the project file as UTF-8: " + std::string(unicode::kInvalidUtf8Text));
  return Json(std::move(*bytes));
}

CommandResult project_fs_sha256(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  const auto digest = hash_project_file(args.text(0), *target);
  if (!digest) return fail(digest.error());
  if (!*digest) return Json(nullptr);
  return Json(**digest);
}

}  // namespace vornix::commands
