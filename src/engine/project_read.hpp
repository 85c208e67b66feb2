// The safe read of a project file: opened only when it is a regular file with one name,
// reached from the projects root without symbolic links, before and after the open.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs_calls.hpp"

namespace vornix {

inline constexpr std::string_view kNotSingleRegularFile =
    "Project file must be a non-symlink regular file with exactly one hard link.";

// A regular file with exactly one name.
bool is_single_regular_file(const struct stat& st);

// A project file opened read-only, or std::nullopt when it is absent.
using SafeOpen = std::expected<std::optional<platform::UniqueFd>, std::string>;
// The digest of a project file, or std::nullopt when it is absent.
using SafeDigest = std::expected<std::optional<std::string>, std::string>;

// Opens a regular, singly linked, non-link project file reached without symbolic links.
SafeOpen open_project_file_safely(std::string_view projects_root, const std::filesystem::path& target);

// SHA-256 (64 lower-case hex characters) of a project file opened safely.
SafeDigest hash_project_file(std::string_view projects_root, const std::filesystem::path& target);

}  // namespace vornix
