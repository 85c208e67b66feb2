// Runs one bridge call: look the name up in the table it was given, decode the arguments,
// run the body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"

namespace vornix {

class Dispatcher {
 public:
  using Completion = std::function<void(CommandResult)>;
  // Hands a function to the thread that owns the event loop.
  using PostToMain = std::function<void(std::function<void()>)>;

  enum class SyncMode {
    Inline,        // synchronous commands run on the calling thread and complete before call() returns
    SerialWorker,  // they run one at a time, in arrival order, on one worker thread; completions come
                   // back through `post_to_main` in the same order, so a slow system call (a keyring
                   // answering over D-Bus) never freezes the event loop. A Quick command is answered
                   // on the calling thread when no command sent to the worker is outstanding (its
                   // completion not yet delivered), which keeps the order of completions
  };

  Dispatcher(std::span<const CommandSpec> commands, HostContext& host, PostToMain post_to_main,
             SyncMode mode = SyncMode::Inline);

  // Synchronous commands run as `mode` says. Asynchronous ones run on a worker thread of their
  // own and complete later through `post_to_main`.
  void call(std::string_view name, const Json& arguments, std::optional<RawBytes> raw, Completion done);

  // Answers a Look command on the calling thread, which may be any thread, when nothing sent to
  // the worker is outstanding (the same condition under which a Quick command skips the worker).
  // Empty when the call must go through call(): another kind of command, an unknown name,
  // arguments that do not decode, or a worker still busy; call() then gives the same answer, in
  // its turn.
  std::optional<CommandResult> answer_now(std::string_view name, const Json& arguments);

  // Runs any command to its end on the calling thread (the command-line tool).
  CommandResult call_and_wait(std::string_view name, const Json& arguments, std::optional<RawBytes> raw = {});

 private:
  class SerialWorker;

  std::span<const CommandSpec> commands_;
  HostContext& host_;
  PostToMain post_to_main_;
  std::shared_ptr<SerialWorker> serial_;  // null in Inline mode
};

}  // namespace vornix
