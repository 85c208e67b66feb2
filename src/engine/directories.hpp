// Folders the managed-file writes create.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vornix {

// Creates a folder and its missing ancestors (0777 reduced by the umask); an existing folder
// is success. Failure: the bare system error text.
std::expected<void, std::string> create_dir_all(const std::filesystem::path& path);

}  // namespace vornix
