// The operating system's name and version as os-release(5) describes it.
#pragma once

#include <string>
#include <string_view>

namespace vornix {

inline constexpr std::string_view kUnknownOsVersion = "unknown";

// The value of `key` in the text of an os-release file (shell-style quoting undone), or empty.
std::string os_release_value(std::string_view text, std::string_view key);

// What this computer reports as its system version: PRETTY_NAME ("Debian GNU/Linux 12
// (bookworm)"), else NAME and VERSION_ID, else "unknown".
std::string os_version_from_os_release(std::string_view text);

}  // namespace vornix
