/*
 * Cuts paths into typed components and does the other path operations on that list, so two
 * spellings of a path compare alike. Nothing here asks the file system: ".." stays a component and
 * links are not resolved. The components are views into the path's own string, so each function
 * that returns a name or a path copies the bytes out first.
 */
#include "core/path_parts.hpp"

#include "core/unicode.hpp"

namespace vornix {

std::vector<PathComponent> split_components(const std::string& path) {
  std::vector<PathComponent> out;
  const std::string_view text(path);
  std::size_t i = 0;
  if (!text.empty() && text.front() == '/') {
    out.push_back({PathComponent::Kind::Root, "/"});
    i = 1;
  }
  bool first = true;
  // The bound includes size() so that the empty name after a trailing "/" takes one ordinary,
  // ignored turn; after the last name, i becomes size() + 1 and ends the loop. "a//b/" gives "a"
  // and "b".
  while (i <= text.size()) {
    const std::size_t end = std::min(text.find('/', i), text.size());
    const std::string_view name = text.substr(i, end - i);
    if (name == ".") {
      // Only a "." that opens a relative path is kept: "./a" has two components, while "/./a" has
      // just the root and "a".
      if (first && out.empty()) out.push_back({PathComponent::Kind::Current, name});
    } else if (name == "..") {
      out.push_back({PathComponent::Kind::Parent, name});
    } else if (!name.empty()) {
      out.push_back({PathComponent::Kind::Normal, name});
    }
    first = false;
    i = end + 1;
  }
  return out;
}

std::filesystem::path join_components(const std::vector<PathComponent>& components) {
  std::string out;
  for (const PathComponent& component : components) {
    if (component.kind == PathComponent::Kind::Root) {
      out = "/";
      continue;
    }
    // The root already ends in "/", so the root and "a" join to "/a", not "//a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += component.name;
  }
  return std::filesystem::path(std::move(out));
}

std::optional<std::string> file_name_of(const std::filesystem::path& path) {
  const auto components = split_components(path.native());
  if (components.empty() || !components.back().is_normal()) return std::nullopt;
  return std::string(components.back().name);
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  auto components = split_components(path.native());
  if (components.empty() || components.back().kind == PathComponent::Kind::Root) return std::nullopt;
  // A single name such as "a" leaves no components, so its parent is an empty path rather than
  // none.
  components.pop_back();
  return join_components(components);
}

std::optional<std::filesystem::path> strip_components(const std::filesystem::path& path,
                                                      const std::filesystem::path& prefix) {
  const auto whole = split_components(path.native());
  const auto head = split_components(prefix.native());
  if (head.size() > whole.size()) return std::nullopt;
  // Whole names are compared: "/a" is a prefix of "/a/b" but not of "/ab". Equal paths give an
  // empty path, not none.
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return std::nullopt;
  }
  return join_components(
      std::vector<PathComponent>(whole.begin() + static_cast<std::ptrdiff_t>(head.size()), whole.end()));
}

std::string path_text(const std::filesystem::path& path) { return unicode::to_valid_utf8(path.native()); }

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return split_components(a.native()) == split_components(b.native());
}

}  // namespace vornix
