// Runs one bridge call: look the name up, decode the arguments, run the body.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/command_table.hpp"

namespace vornix {

class Dispatcher {
 public:
  using Completion = std::function<void(CommandResult)>;
  // Hands a function to the thread that owns the event loop.
  using PostToMain = std::function<void(std::function<void()>)>;

  Dispatcher(HostContext& host, PostToMain post_to_main) : host_(host), post_to_main_(std::move(post_to_main)) {}

  // Synchronous commands complete before this returns. Asynchronous ones run on a worker
  // thread and complete later through `post_to_main`.
  void call(std::string_view name, const Json& arguments, std::optional<RawBytes> raw, Completion done);

  // Runs any command to its end on the calling thread (the command-line tool).
  CommandResult call_and_wait(std::string_view name, const Json& arguments, std::optional<RawBytes> raw = {});

 private:
  HostContext& host_;
  PostToMain post_to_main_;
};

std::string unknown_command_error(std::string_view name);

}  // namespace vornix
