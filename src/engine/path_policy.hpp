// Path rules for everything below the Workflow projects root: home expansion, lexical
// normalization, containment, protected control folders, Windows-safe names, the strict
// walk without symbolic links and the write probe.
//
// Paths are the platform's bytes. A path is never passed through std::filesystem's own
// file-system calls here (they would silently cut a name at an embedded NUL byte).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// One answer of a rule: success, or the one error text the rule gives.
using PathCheck = std::expected<void, std::string>;
using PathResult = std::expected<std::filesystem::path, std::string>;

// "~" alone, "~/rest" or "~\rest" below the home directory (HOME, else USERPROFILE, else
// HOMEDRIVE followed by HOMEPATH). Any other text, or no home at all: the text unchanged.
std::filesystem::path expand_home(std::string_view text);

// Drops repeated separators and "." components, lets ".." remove the previous name (never
// above "/" or the start). No file-system access.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// Canonical form of the deepest existing ancestor, followed by the missing names. A
// dangling link counts as missing and stays a plain name. None when nothing exists or the
// existing part cannot be canonicalized.
std::optional<std::filesystem::path> resolve_existing_prefix(const std::filesystem::path& path);

// True when any normal component is ".git", ".ssh" or ".codex" (ASCII case ignored).
bool is_protected_control_component(const std::filesystem::path& path);

// Checks each name of a path below the root for what Windows cannot hold.
PathCheck check_windows_safe_components(const std::filesystem::path& relative);

// The projects root text as an absolute, home-expanded, lexically normalized path.
PathResult validate_projects_root(std::string_view projects_root);

// The resolved root answered by project_fs_resolve_root: validated, resolved through its
// existing part, free of white space and control folders, and writable. Not created.
PathResult resolve_projects_root(std::string_view projects_root);

// The effective target of a project command: the home-expanded, normalized target, once its
// resolved form is a strict, unprotected, Windows-safe child of the validated root.
PathResult resolve_project_target(std::string_view projects_root, std::string_view target);

// Where a project target lies, once resolve_project_target accepts it.
struct ProjectPlace {
  std::filesystem::path root;       // the validated root
  std::filesystem::path effective;  // what the command works on and reports
  std::filesystem::path below;      // the resolved target relative to the root: normal names only
};

// resolve_project_target, keeping the resolved form below the root: the place the command
// then reaches from a held handle of the root, name by name, without following any link.
std::expected<ProjectPlace, std::string> locate_project_target(std::string_view projects_root, std::string_view target);

// Walks from the root down to `path` (an effective target) without following symbolic
// links; any link on the way, the file itself included, is refused.
PathCheck check_symlink_free_walk(std::string_view projects_root, const std::filesystem::path& path);

// Whether a file can be created in the deepest existing folder of `path`. The probe file
// ".vornix-write-probe" is created exclusively without following a link at its name, then
// removed; a link found at that name makes the answer false and is left alone.
bool probe_writable(const std::filesystem::path& path);

// The probe of probe_writable in a held folder.
bool probe_writable_in(int dir);

}  // namespace vornix
