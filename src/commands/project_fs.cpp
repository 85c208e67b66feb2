/*
 * Answers the page's requests on project files, checking each path against the projects root
 * before touching the disk. The given texts become a resolved target or a place, which is a root
 * plus the path below it; the work then goes through opened folders or files. A path the rules
 * refuse is a failure, except in the writable probe, which answers false.
 */
#include "commands/project_fs.hpp"

#include "core/path_parts.hpp"
#include "core/unicode.hpp"
#include "engine/atomic_write.hpp"
#include "engine/conditional_write.hpp"
#include "engine/held_root.hpp"
#include "engine/path_policy.hpp"
#include "engine/project_read.hpp"
#include "engine/staging_leftovers.hpp"
#include "engine/write_lock.hpp"
#include "platform/dir_calls.hpp"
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
  // The guard lives until the return, so checks, write and sweep run as one unit among writers
  // that take this lock. A bad mode has already failed by now, without waiting for it.
  auto guard = project_write_lock().acquire();
  if (!guard) return fail("The project write lock is unavailable.");

  const auto target = resolve_project_target(root, args.text(1));
  if (!target) return fail(target.error());
  const auto place = locate_project_target(root, target->native());
  if (!place) return fail(place.error());
  const auto parent = parent_of(*target);
  if (!parent) return fail("Target path must include a parent directory.");
  auto folder = hold_project_parent(*place, true);
  if (!folder) return fail(os_error_text(folder.error()));
  // The parent may have changed between the first check and the moment its folder was held, so it
  // is resolved again before any contents are written.
  if (auto checked = resolve_project_target(root, parent->native()); !checked) return fail(checked.error());

  if (auto written = write_staged_then_rename_at(folder->dir.get(), folder->name, contents, *mode); !written) {
    return fail(written.error());
  }
  // The sweep runs after the new file is in place, so its outcome cannot undo the write. A name it
  // hands back is reported as a full path beside the target.
  const auto kept = sweep_staging_leftovers(folder->dir.get(), folder->name);
  return write_result_json({*target, contents.size(), kept ? std::optional<fs::path>(*parent / *kept) : std::nullopt});
}

CommandResult project_fs_atomic_write_if_sha256(const Args& args, HostContext&) {
  const auto written =
      write_if_sha256(args.text(0), args.text(1), args.bytes(2), args.optional_text(3), args.optional_text(4));
  if (!written) return fail(written.error());
  return write_result_json(*written);
}

CommandResult project_fs_ensure_dir(const Args& args, HostContext&) {
  const auto place = locate_project_target(args.text(0), args.text(1));
  if (!place) return fail(place.error());
  auto root = open_or_make_held_root(place->root);
  if (!root) return fail(os_error_text(root.error()));
  if (auto made = make_folders_beneath(root->get(), place->below); !made) return fail(os_error_text(made.error()));
  // Success is answered only if the path still passes the rules once the folders exist. On failure
  // the folders already made stay.
  if (auto again = resolve_project_target(args.text(0), place->effective.native()); !again) return fail(again.error());
  return Json(nullptr);
}

CommandResult project_fs_exists(const Args& args, HostContext&) {
  const auto place = locate_project_target(args.text(0), args.text(1));
  if (!place) return fail(place.error());
  auto root = open_held_root(place->root);
  // A root or location that cannot be opened for whatever reason gives false, so false does not
  // prove that nothing is there.
  return Json(root && platform::open_location_beneath_no_links(root->get(), place->below.native()).has_value());
}

CommandResult project_fs_is_writable(const Args& args, HostContext&) {
  const auto place = locate_project_target(args.text(0), args.text(1));
  if (!place) return Json(false);
  return Json(probe_writable_beneath(*place));
}

CommandResult project_fs_read_text(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  const auto file = open_project_file_safely(args.text(0), *target);
  if (!file) return fail(file.error());
  // The outer value tells failure, the inner one whether there was a file: no file gives null, an
  // empty file gives "".
  if (!*file) return Json(nullptr);
  auto bytes = platform::read_all((*file)->get());
  if (!bytes) return fail(os_error_text("Could not read the project file as UTF-8", bytes.error()));
  // Invalid bytes are refused as a whole instead of being replaced, so the page never edits and
  // saves back an altered text.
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
  // The first star unwraps the expected, the second the optional inside it.
  return Json(**digest);
}

}  // namespace vornix::commands
