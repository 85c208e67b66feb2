// The host's own commands about the app itself, beside the command table of the page's local
// backend: what this copy is, and updating it from the hub.
//
//   app_host_info                  → {platform, osVersion, arch, version, installation,
//                                     cannotUpdate (why this copy cannot update itself, or null)}
//   app_update_check {accessToken?} → null, or the hub's offer (engine/update_check.hpp); the
//                                     offer is kept as the pending update
//   app_update_download_and_install {accessToken?}
//                                  → the install result; while it downloads, the page receives
//                                     "vornix://update-progress" events {received, total}
//   app_update_relaunch            → starts the installed app once this process has ended, and
//                                     ends this one
#pragma once

#include <span>
#include <string_view>

#include "core/command.hpp"

namespace vornix::commands {

inline constexpr std::string_view kUpdateProgressEvent = "vornix://update-progress";

std::span<const CommandSpec> app_command_table();

CommandResult app_host_info(const Args& args, HostContext& host);
CommandResult app_update_check(const Args& args, HostContext& host);
CommandResult app_update_download_and_install(const Args& args, HostContext& host);
CommandResult app_update_relaunch(const Args& args, HostContext& host);

}  // namespace vornix::commands
