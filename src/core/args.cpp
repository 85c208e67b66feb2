/*
 * Checks the JSON arguments of a command against its list of specs and turns them into typed
 * values. The values are stored in spec order, and commands later read them by that position, so
 * reordering specs changes what an index means. The first bad argument ends decoding with an error
 * naming the command and the key. Keys that no spec names are ignored.
 */
#include "core/args.hpp"

namespace vornix {

std::string argument_error(std::string_view command, std::string_view key, std::string_view problem) {
  std::string text = "Invalid argument \"";
  text += key;
  text += "\" for command \"";
  text += command;
  text += "\": ";
  text += problem;
  // The period is added here, so `problem` is passed without one.
  text += ".";
  return text;
}

namespace {

std::expected<Bytes, std::string_view> decode_byte_array(const Json& value) {
  if (!value.is_array()) return std::unexpected("expected an array of bytes");
  Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    // A number such as 1.0 is stored as floating point and is refused, although its value is
    // whole.
    if (!element.is_number_integer()) return std::unexpected("expected an array of integers from 0 to 255");
    const auto number = element.get<std::int64_t>();
    // Integers above the signed 64-bit range turn negative in the conversion, 2^64-1 into -1, so
    // the lower bound rejects them too.
    if (number < 0 || number > 255) return std::unexpected("expected an array of integers from 0 to 255");
    bytes.push_back(static_cast<std::uint8_t>(number));
  }
  return bytes;
}

}  // namespace

std::expected<Args, std::string> decode_args(std::string_view command, std::span<const ArgSpec> arg_specs,
                                             const Json& arguments, RawBytes* raw) {
  // A call without arguments may send null; anything else must be an object.
  if (!arguments.is_object() && !arguments.is_null()) {
    std::string text = "Invalid arguments for command \"";
    text += command;
    text += "\": expected a JSON object.";
    return std::unexpected(text);
  }
  std::vector<Args::Value> values;
  values.reserve(arg_specs.size());
  for (const ArgSpec& arg : arg_specs) {
    // Bytes delivered outside the JSON take the place of the argument with the same key, which
    // then need not be in the object. They are moved out, so `raw` is used up afterwards.
    if (arg.type == ArgType::ByteArray && raw != nullptr && raw->key == arg.key) {
      values.emplace_back(std::move(raw->bytes));
      continue;
    }
    const auto found = arguments.is_object() ? arguments.find(arg.key) : arguments.end();
    // Null arguments count as an empty object: optional texts become empty and any other argument
    // is reported as missing.
    const bool present = arguments.is_object() && found != arguments.end();
    // Handled before the general checks, because those refuse the absent and null values that are
    // allowed here.
    if (arg.type == ArgType::OptionalText) {
      if (!present || found->is_null()) {
        values.emplace_back(std::optional<std::string>{});
      } else if (found->is_string()) {
        values.emplace_back(std::optional<std::string>{found->get<std::string>()});
      } else {
        return std::unexpected(argument_error(command, arg.key, "expected a string or null"));
      }
      continue;
    }
    if (!present) return std::unexpected(argument_error(command, arg.key, "the key is missing"));
    const Json& value = *found;
    if (value.is_null()) return std::unexpected(argument_error(command, arg.key, "null is not allowed"));
    switch (arg.type) {
      case ArgType::Text:
        if (!value.is_string()) return std::unexpected(argument_error(command, arg.key, "expected a string"));
        values.emplace_back(value.get<std::string>());
        break;
      case ArgType::Boolean:
        if (!value.is_boolean()) return std::unexpected(argument_error(command, arg.key, "expected a boolean"));
        values.emplace_back(value.get<bool>());
        break;
      case ArgType::ByteArray: {
        auto bytes = decode_byte_array(value);
        if (!bytes) return std::unexpected(argument_error(command, arg.key, bytes.error()));
        values.emplace_back(std::move(*bytes));
        break;
      }
      case ArgType::Object:
        if (!value.is_object()) return std::unexpected(argument_error(command, arg.key, "expected an object"));
        // The object is copied unchecked inside; its fields are left to the command.
        values.emplace_back(value);
        break;
      case ArgType::Array:
        if (!value.is_array()) return std::unexpected(argument_error(command, arg.key, "expected an array"));
        values.emplace_back(value);
        break;
      // Listed so that the switch names this type too; the `continue` above keeps it from being
      // reached.
      case ArgType::OptionalText:
        break;  // handled above
    }
  }
  return Args(std::move(values));
}

}  // namespace vornix
