// Secrets of the interface kept in the platform's secure storage, one item per key.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

CommandResult secure_storage_set(const Args& args, HostContext& host);
CommandResult secure_storage_get(const Args& args, HostContext& host);
CommandResult secure_storage_delete(const Args& args, HostContext& host);

}  // namespace vornix::commands
