#include "core/bounded_json.hpp"

#include <string>

namespace vornix {

namespace {

constexpr std::string_view kTooDeepText = "the JSON is nested more than 128 levels deep";
static_assert(kMaxJsonNesting == 128, "kTooDeepText names the bound");

}  // namespace

BoundedJson parse_bounded_json(std::string_view text) {
  BoundedJson parsed;
  // `depth` counts the levels around the value; a container that would open level
  // kMaxJsonNesting + 1 is dropped with all it holds, and the reader walks on without
  // building it.
  const Json::parser_callback_t bound = [&parsed](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonNesting) {
      parsed.too_deep = true;
      return false;
    }
    return true;
  };
  parsed.value = Json::parse(text, bound);
  return parsed;
}

std::string too_deep_arguments_error(std::string_view command) {
  std::string text = "Invalid arguments for command \"";
  text += command;
  text += "\": ";
  text += kTooDeepText;
  text += ".";
  return text;
}

std::expected<Json, std::string> read_stored_json(std::string_view data) {
  try {
    BoundedJson parsed = parse_bounded_json(data);
    if (parsed.too_deep) return std::unexpected("Stored record is invalid: " + std::string(kTooDeepText) + ".");
    return std::move(parsed.value);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace vornix
