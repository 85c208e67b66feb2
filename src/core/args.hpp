// Argument decoding for bridge commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace vornix {

using Bytes = std::vector<std::uint8_t>;

enum class ArgType {
  Text,          // JSON string
  Boolean,       // JSON true/false
  OptionalText,  // JSON string; absent or null means none
  ByteArray,     // JSON array of integers 0-255, or a raw body carried beside the JSON
  Object,        // JSON object, decoded to a typed record by the command itself
  Array,         // JSON array, decoded by the command itself
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Bytes that arrived outside the JSON arguments (the raw-body transport).
struct RawBytes {
  std::string key;
  Bytes bytes;
};

class Args {
 public:
  using Value = std::variant<std::string, bool, std::optional<std::string>, Bytes, Json>;

  explicit Args(std::vector<Value> values) : values_(std::move(values)) {}

  const std::string& text(std::size_t index) const { return std::get<std::string>(values_.at(index)); }
  bool boolean(std::size_t index) const { return std::get<bool>(values_.at(index)); }
  const std::optional<std::string>& optional_text(std::size_t index) const {
    return std::get<std::optional<std::string>>(values_.at(index));
  }
  const Bytes& bytes(std::size_t index) const { return std::get<Bytes>(values_.at(index)); }
  const Json& object(std::size_t index) const { return std::get<Json>(values_.at(index)); }
  const Json& array(std::size_t index) const { return std::get<Json>(values_.at(index)); }
  std::size_t size() const { return values_.size(); }

 private:
  std::vector<Value> values_;
};

// "Invalid argument "<key>" for command "<command>": <problem>." (commands that decode an
// argument themselves name their problems the same way).
std::string argument_error(std::string_view command, std::string_view key, std::string_view problem);

// Decodes `arguments` by the declared keys, in order. The first missing key, null for a
// non-optional argument, or value of the wrong type ends decoding with an error text that
// names the key and the command.
std::expected<Args, std::string> decode_args(std::string_view command, std::span<const ArgSpec> arg_specs,
                                             const Json& arguments, RawBytes* raw = nullptr);

}  // namespace vornix
