// The walk from a folder down to a path below it, one name at a time, without following
// symbolic links. Both project writes that must not be redirected (the conditional write
// and the customer-block append) resolve their target, walk, act, and walk again after each
// step that a concurrent change could undo; this is the one walk they share.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornix {

// The error texts of one caller.
struct LinkFreeWalkTexts {
  std::string_view escaped;  // the path is not below the folder, or has "." or ".." below it
  std::string_view link;     // a symbolic link on the way, the last name included
  std::string_view inspect;  // the sentence before the system error when a name cannot be inspected
};

// Every name below `base` on the way to `path` exists and is not a link, up to the first name
// that does not exist yet, which ends the walk. `base` itself is not inspected.
std::expected<void, std::string> walk_without_links(const std::filesystem::path& base,
                                                    const std::filesystem::path& path, const LinkFreeWalkTexts& texts);

}  // namespace vornix
