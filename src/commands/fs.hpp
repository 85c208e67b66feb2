// Managed-file commands: the skill folders and the toolbox folder. Paths get home expansion
// and no other rule; links are followed.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

CommandResult fs_atomic_write(const Args& args, HostContext& host);
CommandResult fs_ensure_dir(const Args& args, HostContext& host);
CommandResult fs_exists(const Args& args, HostContext& host);
CommandResult fs_is_writable(const Args& args, HostContext& host);
CommandResult fs_read_text(const Args& args, HostContext& host);
CommandResult fs_remove(const Args& args, HostContext& host);
CommandResult fs_sha256(const Args& args, HostContext& host);

}  // namespace vornix::commands
