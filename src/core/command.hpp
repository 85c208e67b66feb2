// What a bridge command is: its name, its declared arguments, how it runs and its body.
// commands/command_table holds the commands themselves.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/host_context.hpp"
#include "core/result.hpp"

namespace vornix {

enum class CommandKind {
  Sync,   // runs one at a time, in arrival order (see bridge/dispatcher)
  Quick,  // a Sync command that cannot block (no keychain, no SQLite, no process, no network,
          // no file contents: at most a look at a path), so it may be answered at once
  Look,   // a Quick command whose body looks at paths and at nothing of the host's state, so it
          // may also be answered on another thread (Dispatcher::answer_now)
  Async,  // runs on a worker thread; other commands keep being served
};

using CommandHandler = CommandResult (*)(const Args& args, HostContext& host);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandKind kind;
  CommandHandler handler;
};

// Exact, case-sensitive lookup; nullptr when the name is not in the table.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

}  // namespace vornix
