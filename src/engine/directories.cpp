#include "engine/directories.hpp"

#include <cerrno>

#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;

std::expected<void, std::string> create_dir_all(const fs::path& path) {
  if (path.empty()) return {};
  auto made = platform::make_directory(path);
  if (made) return {};
  if (made.error() == ENOENT) {
    if (const auto parent = parent_of(path)) {
      if (auto parents = create_dir_all(*parent); !parents) return parents;
    }
    made = platform::make_directory(path);
    if (made) return {};
  }
  // Someone else's mkdir, or a folder that already exists (a link to one counts).
  if (const auto status = platform::status_follow(path); status && S_ISDIR(status->st_mode)) return {};
  return std::unexpected(os_error_text(made.error()));
}

}  // namespace vornix
