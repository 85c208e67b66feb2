// Project file commands: every target must pass the path rules below the projects root.
// There is deliberately no command that removes a project file.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

CommandResult project_fs_resolve_root(const Args& args, HostContext& host);
CommandResult project_fs_atomic_write(const Args& args, HostContext& host);
CommandResult project_fs_atomic_write_if_sha256(const Args& args, HostContext& host);
CommandResult project_fs_ensure_dir(const Args& args, HostContext& host);
CommandResult project_fs_exists(const Args& args, HostContext& host);
CommandResult project_fs_is_writable(const Args& args, HostContext& host);
CommandResult project_fs_read_text(const Args& args, HostContext& host);
CommandResult project_fs_sha256(const Args& args, HostContext& host);

}  // namespace vornix::commands
