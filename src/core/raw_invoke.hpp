// The raw-body form of a bridge call: bytes travel as the request body instead of a JSON
// number array. Body = compact JSON of the other arguments, "\n", then the bytes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/result.hpp"

namespace vornix {

inline constexpr std::string_view kRawInvokePrefix = "/__vornix/invoke/";

struct RawInvoke {
  std::string command;
  Json arguments;
  RawBytes raw;
};

// `path` is the request path below the app origin, `query` holds "bytes=<key>".
std::expected<RawInvoke, std::string> parse_raw_invoke(std::string_view path, std::string_view query,
                                                       std::string_view body);

// The answer body: {"ok": result} or {"error": text}.
std::string raw_invoke_answer(const CommandResult& result);

}  // namespace vornix
