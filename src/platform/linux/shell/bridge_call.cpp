/*
 * Turns the JSON text of a page's call into a command name with its arguments, and turns a result
 * back into JSON text. Broken JSON becomes a null value, so it gets the same refusal as a missing
 * or non-string command.
 */
#include "platform/linux/shell/bridge_call.hpp"

#include "core/bounded_json.hpp"

namespace vornix::platform {

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view json_text) {
  BoundedJson parsed;
  try {
    parsed = parse_bounded_json(json_text);
  } catch (const Json::exception&) {
    parsed.value = nullptr;
  }
  Json& message = parsed.value;
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    return std::unexpected("A bridge call needs a command name.");
  }
  std::string command = message["command"].get<std::string>();
  // Checked only after the command is read, because this refusal names the command.
  if (parsed.too_deep) return std::unexpected(too_deep_arguments_error(command));
  auto args = message.find("args");
  return BridgeCall{std::move(command), args != message.end() ? std::move(*args) : Json::object()};
}

std::string bridge_result_text(const Json& result) {
  return result.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vornix::platform
