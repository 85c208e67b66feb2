/*
 * Reaches folders under a root by opening one folder handle from another, so callers can go on
 * with a handle and a last name instead of a full path. The calls that may create folders and
 * those that only open them share the same steps, chosen by `make_missing`. Returned handles
 * belong to the caller; those used on the way close when replaced or when the call ends.
 */
#include "engine/held_root.hpp"

#include <cerrno>
#include <system_error>

#include "core/path_parts.hpp"
#include "platform/dir_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;

platform::SysResult<platform::UniqueFd> open_held_root(const fs::path& root) { return platform::open_directory(root); }

platform::SysResult<platform::UniqueFd> open_or_make_held_root(const fs::path& root) {
  auto held = open_held_root(root);
  // Only a missing root is made; other errors go back unchanged. The root is then opened the same
  // way as before, so creating it skips no check.
  if (held || held.error() != ENOENT) return held;
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return std::unexpected(error.value());
  return open_held_root(root);
}

platform::SysResult<platform::UniqueFd> open_folder_beneath(int root, const fs::path& below) {
  // An empty path cannot be opened, so the root itself is asked for as `.`.
  return platform::open_directory_beneath(root, below.empty() ? std::string(".") : below.native());
}

platform::SysResult<platform::UniqueFd> make_folders_beneath(int root, const fs::path& below) {
  auto current = platform::open_directory_beneath(root, ".");
  if (!current) return current;
  const std::string text = below.native();
  const auto components = split_components(text);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!components[i].is_normal()) return std::unexpected(EINVAL);
    const std::string name(components[i].name);
    // The result is not judged yet, since EEXIST is the normal answer for a folder already there;
    // the open that follows decides.
    const auto made = platform::make_directory_at(current->get(), name, 0777);
    auto next = platform::open_directory_beneath(current->get(), name);
    if (!next) {
      // The answers of a plain recursive mkdir: "File exists" when the last name is taken by
      // something that is not a folder, "Not a directory" when an earlier one is.
      const bool last = i + 1 == components.size();
      // For `a/b`, a plain file at `b` gives mkdir's EEXIST. A plain file at `a` passes this test
      // and gives the open's ENOTDIR, while a link at `a` turns ELOOP into EEXIST.
      if (!made && (last || made.error() != EEXIST)) return std::unexpected(made.error());
      return std::unexpected(next.error() == ELOOP ? EEXIST : next.error());
    }
    current = std::move(next);
  }
  return current;
}

platform::SysResult<HeldFolder> hold_parent_beneath(int root, const fs::path& below, bool make_missing) {
  const auto name = file_name_of(below);
  const auto parent = parent_of(below);
  if (!name) return std::unexpected(EINVAL);
  const fs::path folder = parent ? *parent : fs::path();
  auto dir = make_missing ? make_folders_beneath(root, folder) : open_folder_beneath(root, folder);
  if (!dir) return std::unexpected(dir.error());
  return HeldFolder{std::move(*dir), *name};
}

// The root's handle closes on return; the folder's handle stays valid without it.
platform::SysResult<HeldFolder> hold_project_parent(const ProjectPlace& place, bool make_missing) {
  auto root = make_missing ? open_or_make_held_root(place.root) : open_held_root(place.root);
  if (!root) return std::unexpected(root.error());
  return hold_parent_beneath(root->get(), place.below, make_missing);
}

bool probe_writable_beneath(const ProjectPlace& place) {
  auto current = open_held_root(place.root);
  if (!current) return false;
  const std::string text = place.below.native();
  for (const PathComponent& component : split_components(text)) {
    auto next = platform::open_directory_beneath(current->get(), std::string(component.name));
    // A missing name (or a dangling link, which counts as missing) ends the descent.
    if (!next && (next.error() == ENOENT || next.error() == ELOOP)) break;
    // Other errors, such as a plain file in the way, count as not writable.
    if (!next) return false;
    current = std::move(next);
  }
  return probe_writable_in(current->get());
}

}  // namespace vornix
