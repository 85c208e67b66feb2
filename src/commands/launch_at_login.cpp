#include "commands/launch_at_login.hpp"

#include "platform/app_dirs.hpp"
#include "platform/autostart.hpp"
#include "platform/fs_calls.hpp"
#include "platform/installation.hpp"
#include "platform/relaunch.hpp"

namespace vornix::commands {
namespace {

// The entry for this user. A per-user installation starts through its stable launcher, which
// always runs the current version, so an update never leaves the entry pointing at an old
// folder; any other copy starts the program that is running now.
std::expected<platform::LoginItemLayout, std::string> current_layout() {
  const auto home = platform::home_dir();
  const auto config = platform::user_config_dir();
  if (!home || !config) return std::unexpected(std::string("Could not determine the home directory."));
  if (const auto installation = platform::current_installation(); installation.kind == InstallationKind::PerUser) {
    return platform::xdg_autostart_layout(*home, *config, platform::relaunch_program(installation.root));
  }
  auto executable = platform::canonical_path("/proc/self/exe");
  if (!executable)
    return std::unexpected(os_error_text("Could not determine the application path", executable.error()));
  return platform::xdg_autostart_layout(*home, *config, *executable);
}

CommandResult answer(const std::expected<platform::LoginItemStatus, std::string>& status) {
  if (!status) return fail(status.error());
  return Json{{"supported", status->supported}, {"enabled", status->enabled}, {"needsRepair", status->needs_repair}};
}

}  // namespace

CommandResult launch_at_login_status(const Args&, HostContext&) {
  auto layout = current_layout();
  if (!layout) return fail(std::move(layout.error()));
  return answer(platform::login_item_status(*layout));
}

CommandResult launch_at_login_set(const Args& args, HostContext&) {
  auto layout = current_layout();
  if (!layout) return fail(std::move(layout.error()));
  return answer(platform::set_login_item(*layout, args.boolean(0)));
}

}  // namespace vornix::commands
