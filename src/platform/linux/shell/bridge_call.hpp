// A call of the page as the bridge world sends it, JSON text {"command":…,"args":…}, and the
// text of a result going back: the same on the message path and on the direct channel.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vornix::platform {

struct BridgeCall {
  std::string command;
  Json arguments;  // an empty object when the call has none
};

// The call, or the bridge's refusal text: no command name, or arguments nested too deep.
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view json_text);

// A result as the page receives it: its JSON text, which the page parses.
std::string bridge_result_text(const Json& result);

}  // namespace vornix::platform
