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

// What a write answers: the path written and the number of bytes.
struct WriteResult {
  std::filesystem::path target_path;
  std::size_t size_bytes = 0;
  // Where this write kept a leftover staging file that held bytes found nowhere else.
  std::optional<std::filesystem::path> recovered_path;
};

Json write_result_json(const WriteResult& result);

}  // namespace vornix
