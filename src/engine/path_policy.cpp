/*
 * Turns the text of a projects root or a target into an absolute path, or into the error of the
 * first rule it breaks. Checks on the text come first, then links are resolved, and the write
 * probe, which changes the disk, comes last. Control folder names are looked for before and after
 * links are resolved, as either form can show one that the other hides. No state is kept between
 * calls, so an answer describes the disk only at the time of the call.
 */
#include "engine/path_policy.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "core/unicode.hpp"
#include "engine/link_free_walk.hpp"
#include "platform/dir_calls.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kProbeName = ".vornix-write-probe";

// A variable that is set but empty still counts as set and ends the search. The drive and path
// pair is used only when both halves are there.
std::optional<std::string> home_from_environment() {
  if (const char* home = std::getenv("HOME")) return std::string(home);
  if (const char* profile = std::getenv("USERPROFILE")) return std::string(profile);
  const char* drive = std::getenv("HOMEDRIVE");
  const char* home_path = std::getenv("HOMEPATH");
  if (drive != nullptr && home_path != nullptr) return std::string(drive) + home_path;
  return std::nullopt;
}

// Looks at the two ends only. Empty text answers false, so callers test for it separately.
bool has_outer_white_space(std::string_view text) {
  const std::vector<char32_t> chars = unicode::decode_utf8(text);
  return !chars.empty() && (unicode::is_white_space(chars.front()) || unicode::is_white_space(chars.back()));
}

// The whole name must match after folding: ".GIT" is protected, ".gitignore" is not.
bool is_protected_name(std::string_view name) {
  std::string lowered = unicode::to_valid_utf8(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == ".git" || lowered == ".ssh" || lowered == ".codex";
}

// Drops dots and spaces at the end, then keeps what precedes the first dot, because Windows
// reserves a device name with an extension too. "aux.tar.gz" becomes AUX and "com1. " becomes
// COM1, both reserved; COM0 and COM10 are not.
bool is_reserved_device_stem(std::string_view name) {
  std::string stem(name);
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  stem = stem.substr(0, stem.find('.'));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

bool is_windows_unsafe_name(std::string_view name) {
  const std::vector<char32_t> chars = unicode::decode_utf8(name);
  for (char32_t c : chars) {
    if (c == ':' || c == '\\' || c < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') {
      return true;
    }
  }
  // Windows drops a dot or space at the end of a name, so such a name would not come back as
  // written.
  if (!chars.empty() && (chars.back() == '.' || chars.back() == ' ')) return true;
  return is_reserved_device_stem(unicode::to_valid_utf8(name));
}

bool exists_following_links(const fs::path& path) { return platform::status_follow(path).has_value(); }

}  // namespace

fs::path expand_home(std::string_view text) {
  const auto home = home_from_environment();
  if (!home) return fs::path(std::string(text));
  if (text == "~") return fs::path(*home);
  if (text.starts_with("~/") || text.starts_with("~\\")) return fs::path(*home) / fs::path(std::string(text.substr(2)));
  return fs::path(std::string(text));
}

// "/a/./b/../c" becomes "/a/c" and "/../x" becomes "/x". A ".." with no name before it is dropped,
// so "../x" becomes "x" and the result never holds a "..". Links are not consulted, so "link/.."
// removes the link's name and not a folder at its destination.
fs::path normalize_lexically(const fs::path& path) {
  std::vector<PathComponent> out;
  for (const PathComponent& component : split_components(path.native())) {
    switch (component.kind) {
      case PathComponent::Kind::Root:
        out.clear();
        out.push_back(component);
        break;
      case PathComponent::Kind::Current:
        break;
      case PathComponent::Kind::Parent:
        if (!out.empty() && out.back().is_normal()) out.pop_back();
        break;
      case PathComponent::Kind::Normal:
        out.push_back(component);
        break;
    }
  }
  return join_components(out);
}

std::optional<fs::path> resolve_existing_prefix(const fs::path& path) {
  fs::path existing = normalize_lexically(path);
  std::vector<std::string> missing;
  // Each round takes one name off the end, so the loop must reach something that exists, the root
  // or an empty path. With only /p present, /p/new/a collects "a" and then "new".
  while (!exists_following_links(existing)) {
    auto components = split_components(existing.native());
    if (components.empty() || components.back().kind == PathComponent::Kind::Root) return std::nullopt;
    missing.emplace_back(components.back().name);
    components.pop_back();
    existing = join_components(components);
    if (components.empty()) return std::nullopt;
  }
  auto canonical = platform::canonical_path(existing);
  if (!canonical) return std::nullopt;
  fs::path result = std::move(*canonical);
  // The names were collected from the deepest up, so they are put back in reverse: "new" and then
  // "a" below the canonical /p.
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) result /= *name;
  return normalize_lexically(result);
}

bool is_protected_control_component(const fs::path& path) {
  for (const PathComponent& component : split_components(path.native())) {
    if (component.is_normal() && is_protected_name(component.name)) return true;
  }
  return false;
}

// The first pass only finds out whether a name is unsafe; the second goes in path order to choose
// the error. For "../a:b" the ".." comes first, so the relative-component text is given and not
// the one naming "a:b".
PathCheck check_windows_safe_components(const fs::path& relative) {
  const auto components = split_components(relative.native());
  bool any_unsafe = false;
  for (const PathComponent& component : components) {
    if (component.is_normal() && is_windows_unsafe_name(component.name)) any_unsafe = true;
  }
  if (!any_unsafe) return {};
  for (const PathComponent& component : components) {
    if (!component.is_normal()) return std::unexpected("Project path contains an unsafe relative component.");
    if (is_windows_unsafe_name(component.name)) {
      return std::unexpected("Project path contains a Windows-unsafe component: " +
                             unicode::to_valid_utf8(component.name));
    }
  }
  return {};
}

PathResult validate_projects_root(std::string_view projects_root) {
  if (has_outer_white_space(projects_root)) {
    return std::unexpected("Workflow projects directory cannot have leading or trailing whitespace.");
  }
  fs::path root = normalize_lexically(expand_home(projects_root));
  // Emptiness is tested before front(), which needs at least one character. A root of "."
  // normalizes to nothing and is refused here as well.
  if (projects_root.empty() || root.empty() || root.native().front() != '/') {
    return std::unexpected("Workflow projects directory must resolve to an absolute path.");
  }
  // Covers the folders above the root too: /home/.ssh/work is refused.
  if (is_protected_control_component(root)) {
    return std::unexpected("Workflow projects directory cannot be a Git, SSH, or Codex control directory.");
  }
  return root;
}

PathResult resolve_projects_root(std::string_view projects_root) {
  auto validated = validate_projects_root(projects_root);
  if (!validated) return validated;
  auto resolved = resolve_existing_prefix(*validated);
  if (!resolved) return std::unexpected("Workflow projects directory could not be resolved.");
  // Stricter than the check on the text, which looks at its ends only: white space anywhere in the
  // resolved path is refused, including in a folder that a link leads to.
  for (char32_t c : unicode::decode_utf8(resolved->native())) {
    if (unicode::is_white_space(c)) return std::unexpected("Workflow projects directory cannot contain whitespace.");
  }
  // Repeated on the resolved form because a link with a plain name can lead into a control folder.
  if (is_protected_control_component(*resolved)) {
    return std::unexpected("Workflow projects directory cannot be a Git, SSH, or Codex control directory.");
  }
  // Kept for last because it creates and removes a file, which should not happen for a root that
  // another rule refuses.
  if (!probe_writable(*resolved)) {
    return std::unexpected("Workflow projects directory is not writable: " + path_text(*resolved));
  }
  return std::move(*resolved);
}

PathResult resolve_project_target(std::string_view projects_root, std::string_view target) {
  auto place = locate_project_target(projects_root, target);
  if (!place) return std::unexpected(std::move(place.error()));
  return std::move(place->effective);
}

std::expected<ProjectPlace, std::string> locate_project_target(std::string_view projects_root,
                                                               std::string_view target) {
  auto root = validate_projects_root(projects_root);
  if (!root) return std::unexpected(std::move(root.error()));
  if (has_outer_white_space(target)) {
    return std::unexpected("Project target cannot have leading or trailing whitespace.");
  }
  const fs::path expanded = expand_home(target);
  if (target.empty() || expanded.empty() || expanded.native().front() != '/') {
    return std::unexpected("Project target must resolve to an absolute path.");
  }
  // Tests the path before "..", so that "/p/.git/../a" is refused although its normalized form no
  // longer shows the control folder.
  if (is_protected_control_component(expanded)) {
    return std::unexpected("Project path enters a protected control directory.");
  }
  const auto resolved = resolve_existing_prefix(expanded);
  if (!resolved) return std::unexpected("Project target could not be resolved.");
  // The target is resolved through links but the root is only normalized, so the root has to be
  // given in resolved form. With /p a link to /data/p, the target /p/a resolves to /data/p/a and
  // counts as outside.
  if (same_components(*resolved, *root)) {
    return std::unexpected("Project path must be a strict child of the configured projects root: " + path_text(*root));
  }
  const auto below = strip_components(*resolved, *root);
  if (!below) {
    return std::unexpected("Project path is outside the configured projects root " + path_text(*root) + ": " +
                           path_text(*resolved));
  }
  // The names may differ from those tested above, since a link below the root can lead into a
  // control folder.
  if (is_protected_control_component(*below)) {
    return std::unexpected("Project path enters a protected control directory.");
  }
  // Only names below the root are held to the Windows rules; the root's own names are not.
  if (auto safe = check_windows_safe_components(*below); !safe) return std::unexpected(safe.error());
  // The two forms part where a link below the root leads elsewhere below it: with /p/l a link to
  // /p/a, `effective` is /p/l and `below` is "a".
  return ProjectPlace{std::move(*root), normalize_lexically(expanded), *below};
}

PathCheck check_symlink_free_walk(std::string_view projects_root, const fs::path& path) {
  static constexpr LinkFreeWalkTexts kTexts{"Project target escaped the configured projects root.",
                                            "Conditional project writes cannot traverse symlinks.",
                                            "Could not inspect the project target"};
  auto root = validate_projects_root(projects_root);
  if (!root) return std::unexpected(root.error());
  const auto root_status = platform::status_no_follow(*root);
  if (!root_status) return std::unexpected(os_error_text("Could not inspect the projects root", root_status.error()));
  // The walk does not inspect its base, so the root is checked here. Its status is read without
  // following links, so a link to a folder fails this test as well.
  if (!S_ISDIR(root_status->st_mode)) return std::unexpected("Workflow projects root must be a non-symlink directory.");
  return walk_without_links(*root, path, kTexts);
}

bool probe_writable_in(int dir) {
  const std::string probe(kProbeName);
  auto created = platform::create_file_at(dir, probe, 0666);
  if (!created && created.error() == EEXIST) {
    // A probe left behind by an interrupted check is replaced; anything else there (a link,
    // a file with other names, a folder) is left alone and the answer is no.
    const auto status = platform::status_at(dir, probe);
    // A link count other than 1 means the file has another name, or none any more, so it is not
    // taken for a leftover probe.
    if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1) return false;
    if (!platform::remove_name_at(dir, probe)) return false;
    // Tried once more only. If something else takes the name in between, creation fails again and
    // the answer is no.
    created = platform::create_file_at(dir, probe, 0666);
  }
  if (!created) return false;
  *created = platform::UniqueFd();
  (void)platform::remove_name_at(dir, probe);
  // The answer rests on the creation alone; whether the probe could be removed again does not
  // change it.
  return true;
}

bool probe_writable(const fs::path& path) {
  fs::path directory = path;
  // Climbs to the nearest folder that exists, so a root not made yet is judged by where it would
  // be made: for /p/new/a with only /p present, the probe goes into /p.
  while (!exists_following_links(directory)) {
    auto parent = parent_of(directory);
    if (!parent) return false;
    directory = std::move(*parent);
  }
  auto dir = platform::open_read(directory);
  // A folder that cannot be opened for reading counts as not writable, since the probe needs its
  // handle.
  return dir && probe_writable_in(dir->get());
}

}  // namespace vornix
