// Starting the installed app again after an update, as a process of its own that outlives
// this one, so this one can quit.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornix::platform {

// What a relaunch starts for the installation root <prefix>/lib/vornix-workflow: the stable
// launcher <prefix>/bin/vornix-workflow when it is there and executable, otherwise
// <root>/current/bin/vornix-workflow.
std::filesystem::path relaunch_program(const std::filesystem::path& root);

// Starts relaunch_program(root) with `arguments`, detached (double fork, new session, standard
// input from /dev/null). With `wait_for_exit_of`, a small shell first waits until that process
// has ended, so the new one starts only once the old one has let go of its single-instance
// name; the paths reach the shell as positional parameters, never inside its script.
std::expected<void, std::string> relaunch_installed(const std::filesystem::path& root,
                                                    std::optional<pid_t> wait_for_exit_of,
                                                    const std::vector<std::string>& arguments = {});

}  // namespace vornix::platform
