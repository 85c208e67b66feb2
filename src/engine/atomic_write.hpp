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

// The fixed staging name of the plain write: the target's name followed by ".tmp". None when
// the target has no file name.
std::optional<std::filesystem::path> plain_staging_path(const std::filesystem::path& target);

// The plain write once every path check is done: write the staging file, rename it over the
// target, give it the mode. The staging name is never followed through a link: a link or a
// stale file found there is replaced, not written through.
std::expected<void, std::string> write_staged_then_rename(const std::filesystem::path& staging,
                                                          const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode);

// Plain atomic write of `target` through its ".tmp" staging name.
std::expected<void, std::string> write_via_staging_rename(const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode);

// What a write answers: the path written and the number of bytes.
struct WriteResult {
  std::filesystem::path target_path;
  std::size_t size_bytes = 0;
};

Json write_result_json(const WriteResult& result);

}  // namespace vornix
