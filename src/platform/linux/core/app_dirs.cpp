/*
 * Works out per-user base directories from the environment: an absolute XDG variable wins,
 * otherwise a fixed folder below the home directory is used. Data and cache directories get the
 * application identifier appended. Nothing is created or checked on disk, and an empty optional
 * means that no home directory was found.
 */
#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "build_config.hpp"

namespace vornix::platform {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_base(const char* variable, std::string_view fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback_below_home;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset and falls through to the password database; a relative one is
  // returned as it stands.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / build::kAppId;
}

std::optional<std::filesystem::path> app_cache_dir() {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return std::nullopt;
  return *base / build::kAppId;
}

// Answers the shared base itself: no application identifier is appended here.
std::optional<std::filesystem::path> user_config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

}  // namespace vornix::platform
