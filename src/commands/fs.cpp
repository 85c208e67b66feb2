/*
 * Reads, writes, removes, probes and hashes files at the paths the page names, and turns each
 * outcome into a JSON answer or a failure with its text. Nothing is kept between calls.
 */
#include "commands/fs.hpp"

#include <cerrno>

#include "core/path_parts.hpp"
#include "core/unicode.hpp"
#include "engine/atomic_write.hpp"
#include "engine/directories.hpp"
#include "engine/managed_file.hpp"
#include "engine/path_policy.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::commands {
namespace fs = std::filesystem;
namespace {

// The whole file, following links; std::nullopt when it does not exist.
std::expected<std::optional<std::string>, int> read_whole_file(const fs::path& path) {
  auto file = platform::open_read(path);
  if (!file) {
    // Only absence becomes an empty result; a permission error, for example, stays an error.
    if (file.error() == ENOENT) return std::optional<std::string>();
    return std::unexpected(file.error());
  }
  auto bytes = platform::read_all(file->get());
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

CommandResult fs_atomic_write(const Args& args, HostContext&) {
  const Bytes& contents = args.bytes(1);
  const auto target = prepare_managed_write(args.text(0), args.optional_text(2));
  if (!target) return fail(target.error());
  // The path and mode are settled first, so a rejected request writes nothing.
  if (auto written = write_via_staging_rename(target->path, contents, target->mode); !written) {
    return fail(written.error());
  }
  // Reports the prepared path, which can differ from the argument.
  return write_result_json({target->path, contents.size(), std::nullopt});
}

CommandResult fs_ensure_dir(const Args& args, HostContext&) {
  if (auto made = create_dir_all(expand_home(args.text(0))); !made) return fail(made.error());
  return Json(nullptr);
}

CommandResult fs_exists(const Args& args, HostContext&) { return Json(managed_path_exists(args.text(0))); }

CommandResult fs_is_writable(const Args& args, HostContext&) { return Json(probe_writable(expand_home(args.text(0)))); }

CommandResult fs_read_text(const Args& args, HostContext&) {
  auto bytes = read_whole_file(expand_home(args.text(0)));
  if (!bytes) return fail(os_error_text(bytes.error()));
  // The outer check above caught a failed read; this one catches a missing file. An empty file
  // passes both and is answered as an empty string, not null.
  if (!*bytes) return Json(nullptr);
  // JSON text is Unicode, so other bytes are refused here.
  if (!unicode::is_valid_utf8(**bytes)) return fail(std::string(unicode::kInvalidUtf8Text));
  return Json(std::move(**bytes));
}

CommandResult fs_remove(const Args& args, HostContext&) {
  // A name that is already gone counts as removed, so repeating the call succeeds.
  if (auto removed = platform::remove_name(expand_home(args.text(0))); !removed && removed.error() != ENOENT) {
    return fail(os_error_text(removed.error()));
  }
  return Json(nullptr);
}

CommandResult fs_sha256(const Args& args, HostContext&) {
  const auto digest = managed_file_sha256(args.text(0));
  if (!digest) return fail(digest.error());
  return *digest ? Json(**digest) : Json(nullptr);
}

}  // namespace vornix::commands
