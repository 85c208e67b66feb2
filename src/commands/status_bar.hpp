// The sync line and "Sync now" entry of the status-bar menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace vornix::commands {

inline constexpr std::size_t kMaxSyncLabelChars = 120;

// The first rule the label breaks, as its error text; nullopt when it may be shown.
std::optional<std::string> check_sync_label(std::string_view label);

CommandResult status_bar_set_sync_state(const Args& args, HostContext& host);

}  // namespace vornix::commands
