// JSON from outside the host (bridge calls, stored rows) read with a bound on nesting. The
// reader itself keeps no recursion, but copying, comparing or printing a value recurses once
// per level, so a value nested tens of thousands deep would overflow the stack later. Such a
// value is refused while it is read, before anything deep is built.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vornix {

// The deepest nesting accepted: a top-level object or array is level 1.
inline constexpr int kMaxJsonNesting = 128;

struct BoundedJson {
  // The value read. When `too_deep`, everything nested beyond the bound is left out, so the
  // outer levels (a call's command name, say) can still be read to name the refusal.
  Json value;
  bool too_deep = false;
};

// Reads JSON text. Throws a Json::exception when the text is not JSON: a parse_error, or an
// out_of_range for a number beyond the range of a double (such as 1e999).
BoundedJson parse_bounded_json(std::string_view text);

// The bridge's refusal of arguments nested beyond kMaxJsonNesting, naming the command.
std::string too_deep_arguments_error(std::string_view command);

// A stored row read back: the reader's own error text when it is not JSON, a sentence when it
// is nested beyond kMaxJsonNesting.
std::expected<Json, std::string> read_stored_json(std::string_view data);

}  // namespace vornix
