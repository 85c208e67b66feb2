// The components of a path as the path rules see them: a leading "/" is the root, empty
// names and inner "." vanish, a leading "." of a relative path stays as the current folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

struct PathComponent {
  enum class Kind { Root, Current, Parent, Normal };
  Kind kind;
  std::string_view name;  // the bytes of a normal name ("/", ".", ".." otherwise)

  bool is_normal() const { return kind == Kind::Normal; }
  bool operator==(const PathComponent&) const = default;
};

// The views point into `path`, which must outlive them.
std::vector<PathComponent> split_components(const std::string& path);

// Rebuilds a path from components.
std::filesystem::path join_components(const std::vector<PathComponent>& components);

// The last component when it is a normal name.
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// The path without its last component; none for "/" and for an empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// The same components in the same order: repeated separators, inner "." and a trailing "/"
// do not matter.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The components of `path` after `prefix`, or none when `prefix` is not a component prefix.
std::optional<std::filesystem::path> strip_components(const std::filesystem::path& path,
                                                      const std::filesystem::path& prefix);

// A path as text for answers and messages: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vornix
