// The one declared table of commands the host answers.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/host_context.hpp"
#include "core/result.hpp"

namespace vornix {

enum class CommandKind {
  Sync,   // runs on the main loop, one at a time, in arrival order
  Async,  // runs on a worker thread; other commands keep being served
};

using CommandHandler = CommandResult (*)(const Args& args, HostContext& host);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandKind kind;
  CommandHandler handler;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; nullptr when the name is not in the table.
const CommandSpec* find_command(std::string_view name);

}  // namespace vornix
