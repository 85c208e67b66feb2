// Project work reached from a held handle of the projects root. The path rules decide on
// names; the work then goes from the root's handle one folder handle at a time
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, mkdirat, and the *at calls on the
// folder that holds the file), so a folder swapped for a link between the check and the use
// makes the call fail instead of leading the work out of the root.
#pragma once

#include <filesystem>
#include <string>

#include "engine/path_policy.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {

// The folder that holds a file, and the file's name in it.
struct HeldFolder {
  platform::UniqueFd dir;
  std::string name;
};

// Opens a folder that is not reached through a link at its last name.
platform::SysResult<platform::UniqueFd> open_held_root(const std::filesystem::path& root);

// open_held_root, making the root's folders first when the root does not exist yet (the
// first project written into a fresh home).
platform::SysResult<platform::UniqueFd> open_or_make_held_root(const std::filesystem::path& root);

// Opens the folder `below` (normal names only; empty for the root itself) beneath `root`.
platform::SysResult<platform::UniqueFd> open_folder_beneath(int root, const std::filesystem::path& below);

// Like open_folder_beneath, creating each missing folder on the way (0777 reduced by the
// umask); a folder made by someone else meanwhile is used as it is.
platform::SysResult<platform::UniqueFd> make_folders_beneath(int root, const std::filesystem::path& below);

// The folder holding `below` (opened, or made first when `make_missing`) and the last name.
// EINVAL when `below` has no name.
platform::SysResult<HeldFolder> hold_parent_beneath(int root, const std::filesystem::path& below, bool make_missing);

// hold_parent_beneath of a located project target, from a fresh handle of its root.
platform::SysResult<HeldFolder> hold_project_parent(const ProjectPlace& place, bool make_missing);

// probe_writable of a located project target: the probe goes into the deepest folder of the
// target that exists, reached from the root's handle without links.
bool probe_writable_beneath(const ProjectPlace& place);

}  // namespace vornix
