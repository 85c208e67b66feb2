#include "commands/launch_at_login.hpp"

#include "platform/app_dirs.hpp"
#include "platform/autostart.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::commands {
namespace {

// The entry for this user, starting the program that is running now.
std::expected<platform::LoginItemLayout, std::string> current_layout() {
  const auto home = platform::home_dir();
  const auto config = platform::user_config_dir();
  if (!home || !config) return std::unexpected(std::string("Could not determine the home directory."));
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
