// Bridge argument decoding: a call's JSON text read with the nesting bound and decoded against
// every command's argument list, and the raw-body form of a call. Input: the first line is
// the raw call's path and query (split at "?"), the rest the JSON text or raw body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "core/args.hpp"
#include "core/bounded_json.hpp"
#include "core/raw_invoke.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view head = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);

  const std::size_t question = head.find('?');
  try {
    const vornix::BoundedJson parsed = vornix::parse_bounded_json(body);
    if (!parsed.too_deep) {
      for (const vornix::CommandSpec& command : vornix::commands::command_table()) {
        const auto args = vornix::decode_args(command.name, command.args, parsed.value);
        (void)args;
      }
    }
  } catch (const vornix::Json::exception&) {
  }
  const auto call = vornix::parse_raw_invoke(
      std::string(vornix::kRawInvokePrefix) + std::string(head.substr(0, question)),
      question == std::string_view::npos ? std::string_view("bytes=contents") : head.substr(question + 1), body);
  if (call) {
    if (const auto* command = vornix::find_command(vornix::commands::command_table(), call->command)) {
      vornix::RawBytes bytes = call->raw;
      (void)vornix::decode_args(command->name, command->args, call->arguments, &bytes);
    }
  }
  return 0;
}
