#include "commands/fs.hpp"

#include <cerrno>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "core/unicode.hpp"
#include "engine/atomic_write.hpp"
#include "engine/directories.hpp"
#include "engine/path_policy.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::commands {
namespace fs = std::filesystem;
namespace {

// The whole file, following links; std::nullopt when it does not exist.
std::expected<std::optional<std::string>, int> read_whole_file(const fs::path& path) {
  auto file = platform::open_read(path);
  if (!file) {
    if (file.error() == ENOENT) return std::optional<std::string>();
    return std::unexpected(file.error());
  }
  auto bytes = platform::read_all(file->get());
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

CommandResult fs_atomic_write(const Args& args, HostContext&) {
  const fs::path target = expand_home(args.text(0));
  const Bytes& contents = args.bytes(1);
  const auto mode = parse_file_mode(args.optional_text(2));
  if (!mode) return fail(mode.error());
  if (const auto parent = parent_of(target)) {
    if (auto made = create_dir_all(*parent); !made) return fail(made.error());
  }
  if (auto written = write_via_staging_rename(target, contents, *mode); !written) return fail(written.error());
  return write_result_json({target, contents.size(), std::nullopt});
}

CommandResult fs_ensure_dir(const Args& args, HostContext&) {
  if (auto made = create_dir_all(expand_home(args.text(0))); !made) return fail(made.error());
  return Json(nullptr);
}

CommandResult fs_exists(const Args& args, HostContext&) {
  return Json(platform::status_follow(expand_home(args.text(0))).has_value());
}

CommandResult fs_is_writable(const Args& args, HostContext&) { return Json(probe_writable(expand_home(args.text(0)))); }

CommandResult fs_read_text(const Args& args, HostContext&) {
  auto bytes = read_whole_file(expand_home(args.text(0)));
  if (!bytes) return fail(os_error_text(bytes.error()));
  if (!*bytes) return Json(nullptr);
  if (!unicode::is_valid_utf8(**bytes)) return fail(std::string(unicode::kInvalidUtf8Text));
  return Json(std::move(**bytes));
}

CommandResult fs_remove(const Args& args, HostContext&) {
  if (auto removed = platform::remove_name(expand_home(args.text(0))); !removed && removed.error() != ENOENT) {
    return fail(os_error_text(removed.error()));
  }
  return Json(nullptr);
}

CommandResult fs_sha256(const Args& args, HostContext&) {
  const auto bytes = read_whole_file(expand_home(args.text(0)));
  if (!bytes) return fail(os_error_text(bytes.error()));
  if (!*bytes) return Json(nullptr);
  return Json(sha256_hex(std::string_view(**bytes)));
}

}  // namespace vornix::commands
