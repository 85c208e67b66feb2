#include "engine/project_read.hpp"

#include <cerrno>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "engine/held_root.hpp"
#include "engine/path_policy.hpp"
#include "engine/staging_leftovers.hpp"
#include "platform/dir_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;

bool is_single_regular_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

SafeOpen open_project_file_safely(std::string_view projects_root, const fs::path& target) {
  if (auto walk = check_symlink_free_walk(projects_root, target); !walk) return std::unexpected(walk.error());
  // The walk has checked that the root is a folder and the target lies below it by normal
  // names; the file is then reached from the root's handle without following any link.
  const auto root_path = validate_projects_root(projects_root);
  const auto below = root_path ? strip_components(target, *root_path) : std::nullopt;
  if (!below) return std::unexpected("Project target escaped the configured projects root.");
  const auto inspect_failure = [](int error) {
    return std::unexpected(os_error_text("Could not inspect the project file", error));
  };
  auto root = open_held_root(*root_path);
  if (!root) return inspect_failure(root.error());
  auto folder = hold_parent_beneath(root->get(), *below, false);
  if (!folder) {
    if (folder.error() == ENOENT) return std::optional<platform::UniqueFd>();
    return inspect_failure(folder.error());
  }
  const int dir = folder->dir.get();
  // A name replaced by a rename between the check and the open leaves the open file with no
  // name at all; the file now at the name is read instead (a few times at most).
  for (int attempt = 0;; ++attempt) {
    auto status = platform::status_at(dir, folder->name);
    if (status && release_second_staging_name(dir, folder->name, *status))
      status = platform::status_at(dir, folder->name);
    if (!status) {
      if (status.error() == ENOENT) return std::optional<platform::UniqueFd>();
      return inspect_failure(status.error());
    }
    if (!is_single_regular_file(*status)) return std::unexpected(std::string(kNotSingleRegularFile));
    auto file = platform::open_read_at(dir, folder->name);
    if (!file) return std::unexpected(os_error_text("Could not safely open the project file", file.error()));
    const auto open_status = platform::status_of(file->get());
    if (!open_status) {
      return std::unexpected(os_error_text("Could not inspect the open project file", open_status.error()));
    }
    if (S_ISREG(open_status->st_mode) && open_status->st_nlink == 0 && attempt < 3) continue;
    if (!is_single_regular_file(*open_status)) return std::unexpected(std::string(kNotSingleRegularFile));
    if (auto walk = check_symlink_free_walk(projects_root, target); !walk) return std::unexpected(walk.error());
    return std::optional<platform::UniqueFd>(std::move(*file));
  }
}

SafeDigest hash_project_file(std::string_view projects_root, const fs::path& target) {
  auto file = open_project_file_safely(projects_root, target);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::optional<std::string>();
  const auto bytes = platform::read_all((*file)->get());
  if (!bytes) return std::unexpected(os_error_text("Could not read the project file", bytes.error()));
  return std::optional<std::string>(sha256_hex(*bytes));
}

}  // namespace vornix
