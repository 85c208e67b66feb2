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

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/http_exchange.hpp"
#include "core/install_layout.hpp"
#include "engine/update_check.hpp"

namespace vornix::commands {

inline constexpr std::string_view kUpdateProgressEvent = "vornix://update-progress";

// What the update commands work with; the commands use the build's own values.
struct UpdaterSettings {
  std::string hub_base_url;
  std::string public_key_setting;  // Base64 of the minisign public key file
  std::string running_version;
  std::string arch;
  HttpGet get;
};

// The update steps behind the commands, holding the offer of the last check.
class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Asks the hub; the offer (or none) becomes the pending update.
  CommandResult check(const std::optional<std::string>& token);

  // Installs the pending update into `installation`. The token goes with the download only
  // when the archive lies on the hub's own origin. `progress` receives the event payloads.
  CommandResult download_and_install(const Installation& installation, const std::optional<std::string>& token,
                                     const std::function<void(const Json&)>& progress);

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;
  std::optional<engine::UpdateOffer> pending_;
};

std::span<const CommandSpec> app_command_table();

CommandResult app_host_info(const Args& args, HostContext& host);
CommandResult app_update_check(const Args& args, HostContext& host);
CommandResult app_update_download_and_install(const Args& args, HostContext& host);
CommandResult app_update_relaunch(const Args& args, HostContext& host);

}  // namespace vornix::commands
