// The one declared table of commands the host answers: names, argument keys and types, and
// the body of each. The dispatcher is given this table by whoever creates it.
#pragma once

#include <span>

#include "core/command.hpp"

namespace vornix::commands {

std::span<const CommandSpec> command_table();

}  // namespace vornix::commands
