/*
 * Prepares a target for writing, tests whether a path exists and hashes a file in pieces, each
 * after home expansion of the path text.
 */
#include "engine/managed_file.hpp"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "engine/atomic_write.hpp"
#include "engine/directories.hpp"
#include "engine/path_policy.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {

std::expected<ManagedWriteTarget, std::string> prepare_managed_write(std::string_view target_path,
                                                                     const std::optional<std::string>& file_mode) {
  ManagedWriteTarget target{expand_home(target_path), std::nullopt};
  // Read before any folder is made, so a bad mode leaves the disk as it was.
  const auto mode = parse_file_mode(file_mode);
  if (!mode) return std::unexpected(mode.error());
  target.mode = *mode;
  if (const auto parent = parent_of(target.path)) {
    if (auto made = create_dir_all(*parent); !made) return std::unexpected(std::move(made.error()));
  }
  return target;
}

// Any failure to read the status answers false, so a dangling link counts as nothing there.
bool managed_path_exists(std::string_view path) { return platform::status_follow(expand_home(path)).has_value(); }

std::expected<std::optional<std::string>, std::string> managed_file_sha256(std::string_view path) {
  auto file = platform::open_read(expand_home(path));
  if (!file) {
    // Only ENOENT means no file; other errors, such as a denied permission, are failures.
    if (file.error() == ENOENT) return std::optional<std::string>();
    return std::unexpected(os_error_text(file.error()));
  }
  Sha256Stream digest;
  // One buffer serves all reads, so memory use does not grow with the file. A read may fill only
  // part of it, and just that part is hashed.
  std::vector<std::uint8_t> buffer(256 * 1024);
  for (;;) {
    const auto read = platform::read_some(file->get(), buffer);
    if (!read) return std::unexpected(os_error_text(read.error()));
    if (*read == 0) break;
    digest.update(std::span(buffer.data(), *read));
  }
  return std::optional<std::string>(digest.finish_hex());
}

}  // namespace vornix
