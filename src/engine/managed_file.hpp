// The managed files (skill folders and the toolbox folder) as the fs_* commands and the batch
// commands both see them: paths get home expansion and no other rule; links are followed.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// A write's target after the checks that come before any byte is written: the path with home
// expansion, the mode read, the target's folder and its missing ancestors made.
struct ManagedWriteTarget {
  std::filesystem::path path;
  std::optional<mode_t> mode;
};
std::expected<ManagedWriteTarget, std::string> prepare_managed_write(std::string_view target_path,
                                                                     const std::optional<std::string>& file_mode);

// Whether something is at the path (links followed).
bool managed_path_exists(std::string_view path);

// The file's SHA-256 read in pieces (lower-case hex); none when nothing is at the path.
// Failure: the bare system error text.
std::expected<std::optional<std::string>, std::string> managed_file_sha256(std::string_view path);

}  // namespace vornix
