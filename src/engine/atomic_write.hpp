// The plain atomic write: the new contents go to a staging file beside the target, which is
// then renamed over it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {

inline constexpr std::string_view kFileModeError =
    "file_mode must be a 3-digit octal permission string, with optional leading 0.";

// Three octal digits, or four with a leading 0. Absent: no mode.
std::expected<std::optional<mode_t>, std::string> parse_file_mode(const std::optional<std::string>& text);

// The plain write in a held folder, once every path check is done: the contents go to a
// staging file of this write's own (created exclusively beside `name`, given the mode), which
// is then renamed over `name`. On failure the staging file is removed and the target is
// untouched. Failure: the bare system error text.
std::expected<void, std::string> write_staged_then_rename_at(int dir, const std::string& name,
                                                             std::span<const std::uint8_t> contents,
                                                             std::optional<mode_t> mode);

// Plain atomic write of `target` (links followed on the way to its folder).
std::expected<void, std::string> write_via_staging_rename(const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode);

// The same write in two steps, so many files can be made durable together between them.
// Step one: the staging file beside `name` in the held folder `dir`, holding the contents and
// the mode (nothing is left behind on failure). Answers the staging file's name.
std::expected<std::string, std::string> stage_write_at(int dir, const std::string& name,
                                                       std::span<const std::uint8_t> contents,
                                                       std::optional<mode_t> mode);
// Step two: renames the staging file over `name`; on failure the staging file is removed.
std::expected<void, std::string> rename_staged_at(int dir, const std::string& staging, const std::string& name);

// The folder of a plain write's target, opened (links followed), and the target's name in it.
struct TargetFolder {
  platform::UniqueFd dir;
  std::string name;
};
std::expected<TargetFolder, std::string> open_target_folder(const std::filesystem::path& target);

// What a write answers: the path written and the number of bytes.
struct WriteResult {
  std::filesystem::path target_path;
  std::size_t size_bytes = 0;
  // Where this write kept a leftover staging file that held bytes found nowhere else.
  std::optional<std::filesystem::path> recovered_path;
};

Json write_result_json(const WriteResult& result);

}  // namespace vornix
