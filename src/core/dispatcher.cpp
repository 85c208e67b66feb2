/*
 * Turns a command name and its JSON arguments into one run of that command's body. Both entry
 * points find the spec in the command table, decode the arguments against it and stop with error
 * text when either step fails. `call` answers through a completion, while `call_and_wait` returns
 * the answer and ignores the command's kind.
 */
#include "core/dispatcher.hpp"

#include <exception>
#include <memory>
#include <thread>

namespace vornix {
namespace {

// A command body never ends the process: anything it throws becomes its error text.
CommandResult run_body(const CommandSpec& spec, const Args& args, HostContext& host) {
  try {
    return spec.handler(args, host);
  } catch (const std::exception& error) {
    return fail(std::string("Command ") + std::string(spec.name) + " failed: " + error.what() + ".");
  } catch (...) {
    return fail(std::string("Command ") + std::string(spec.name) + " failed.");
  }
}

}  // namespace

std::string unknown_command_error(std::string_view name) {
  return "Command \"" + std::string(name) + "\" is not in the command table.";
}

// A failed lookup or decoding reaches `done` on the calling thread before this returns, even for
// an asynchronous command.
void Dispatcher::call(std::string_view name, const Json& arguments, std::optional<RawBytes> raw, Completion done) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    done(fail(unknown_command_error(name)));
    return;
  }
  auto args = decode_args(spec->name, spec->args, arguments, raw ? &*raw : nullptr);
  if (!args) {
    done(fail(std::move(args.error())));
    return;
  }
  if (spec->kind == CommandKind::Sync) {
    done(run_body(*spec, *args, host_));
    return;
  }
  auto shared_args = std::make_shared<Args>(std::move(*args));
  // The detached worker uses this dispatcher and its host, so both must outlive it.
  std::thread([this, spec, shared_args, done = std::move(done)]() mutable {
    // std::function takes only copyable callables; the shared pointer keeps the result from making
    // the posted one move-only.
    auto result = std::make_shared<CommandResult>(run_body(*spec, *shared_args, host_));
    post_to_main_([done = std::move(done), result]() mutable { done(std::move(*result)); });
  }).detach();
}

CommandResult Dispatcher::call_and_wait(std::string_view name, const Json& arguments, std::optional<RawBytes> raw) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return fail(unknown_command_error(name));
  auto args = decode_args(spec->name, spec->args, arguments, raw ? &*raw : nullptr);
  if (!args) return fail(std::move(args.error()));
  return run_body(*spec, *args, host_);
}

}  // namespace vornix
