// Commands of the bridge itself.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

inline constexpr const char* kSyncEntryText =
    "sync orchestration runs in the TypeScript engine via fs/version_store commands";

// Kept from an earlier design: touches nothing and always answers its fixed text.
CommandResult sync_entry(const Args& args, HostContext& host);

}  // namespace vornix::commands
