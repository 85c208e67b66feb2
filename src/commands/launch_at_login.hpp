// Launch at login: the per-user autostart entry that starts the app with its window hidden.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

CommandResult launch_at_login_status(const Args& args, HostContext& host);
CommandResult launch_at_login_set(const Args& args, HostContext& host);

}  // namespace vornix::commands
