/*
 * Looks at each name between a folder and a path below it, from the top down, and ends at the
 * first link, error or absent name. The failure texts come from the caller, so one walk serves
 * callers with different wording.
 */
#include "engine/link_free_walk.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {

std::expected<void, std::string> walk_without_links(const std::filesystem::path& base,
                                                    const std::filesystem::path& path, const LinkFreeWalkTexts& texts) {
  const auto below = strip_components(path, base);
  if (!below) return std::unexpected(std::string(texts.escaped));
  const std::string below_text = below->native();
  const auto components = split_components(below_text);
  // Callers pass normalized paths; a ".." below the base could only lead out of it again.
  for (const PathComponent& component : components) {
    if (!component.is_normal()) return std::unexpected(std::string(texts.escaped));
  }
  std::filesystem::path prefix = base;
  for (const PathComponent& component : components) {
    prefix /= std::string(component.name);
    const auto status = platform::status_no_follow(prefix);
    if (!status) {
      // An absent name is a success, since nothing can lie below it: for base /p and path /p/a/b/c
      // with no /p/a/b, the walk looks at a and b and never at c.
      if (status.error() == ENOENT) return {};
      return std::unexpected(os_error_text(texts.inspect, status.error()));
    }
    if (S_ISLNK(status->st_mode)) return std::unexpected(std::string(texts.link));
  }
  return {};
}

}  // namespace vornix
