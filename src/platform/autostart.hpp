// Launch at login through one per-user file that the session reads at login: an XDG
// autostart entry on Linux, a LaunchAgent property list on macOS. Both are the same file
// work, described by a layout: the folders on the way (checked without following links),
// the file, its expected content and the names used in messages.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vornix::platform {

struct LoginItemStatus {
  bool supported = true;
  bool enabled = false;       // the file exists with exactly the expected content
  bool needs_repair = false;  // the file exists but differs or cannot be read

  bool operator==(const LoginItemStatus&) const = default;
};

struct LoginItemFolder {
  std::filesystem::path path;
  std::string label;            // "the user home directory"
  bool may_be_missing = false;  // missing: disabled; created (this folder only) when enabling
  mode_t create_mode = 0777;    // reduced by the umask
  std::string create_error;     // "Could not create the LaunchAgents directory"
};

struct LoginItemLayout {
  std::vector<LoginItemFolder> folders;  // outermost first; the last one holds the file
  std::string file_name;
  std::string content;
  std::string item;         // "LaunchAgent" / "autostart entry"
  std::string folder_noun;  // "LaunchAgents directory" / "autostart directory"

  std::filesystem::path file() const { return folders.back().path / file_name; }
};

// The LaunchAgent "<id>.plist" in ~/Library/LaunchAgents; its content opens the app by its
// identifier, in the background and hidden, at graphical logins.
std::expected<LoginItemLayout, std::string> launch_agent_layout(const std::filesystem::path& home);

// The entry "<id>.desktop" in <config>/autostart, starting `executable` with "--hidden".
// A missing configuration folder counts as disabled and is created with mode 0700.
std::expected<LoginItemLayout, std::string> xdg_autostart_layout(const std::filesystem::path& home,
                                                                 const std::filesystem::path& config_dir,
                                                                 const std::filesystem::path& executable);

std::expected<LoginItemStatus, std::string> login_item_status(const LoginItemLayout& layout);

// Writes the expected content atomically (enabled) or removes the file (disabled).
std::expected<LoginItemStatus, std::string> set_login_item(const LoginItemLayout& layout, bool enabled);

}  // namespace vornix::platform
