// Handing folders, files and the Codex app to the desktop, and the toolbox PATH check.
#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"

namespace vornix::commands {

CommandResult system_open_path(const Args& args, HostContext& host);
CommandResult system_open_codex(const Args& args, HostContext& host);
CommandResult system_toolbox_path_status(const Args& args, HostContext& host);
CommandResult project_system_open_path(const Args& args, HostContext& host);
CommandResult project_system_open_codex(const Args& args, HostContext& host);

// "codex://new?path=…&prompt=…", every byte but ASCII letters, digits and "-._~" written as
// "%XX" with upper-case hex digits.
std::string codex_link(std::string_view project_path, std::string_view prompt);

// The text in single quotes for a POSIX shell, each inner single quote written '"'"'.
std::string shell_single_quote(std::string_view text);

}  // namespace vornix::commands
