// Per-user folders of the application. On Linux these follow the XDG base directories;
// on macOS they are Application Support and Caches.
#pragma once

#include <filesystem>
#include <optional>

namespace vornix::platform {

// The user's home folder from the environment (HOME), then the password database.
std::optional<std::filesystem::path> home_dir();

// $XDG_DATA_HOME/<app id> (default ~/.local/share/<app id>). Not created here.
std::optional<std::filesystem::path> app_data_dir();

// $XDG_CACHE_HOME/<app id> (default ~/.cache/<app id>). Not created here.
std::optional<std::filesystem::path> app_cache_dir();

// $XDG_CONFIG_HOME (default ~/.config).
std::optional<std::filesystem::path> user_config_dir();

}  // namespace vornix::platform
