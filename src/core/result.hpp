// Command results: a JSON value or one error text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix {

// Objects keep their keys in insertion order, so records come back in the order they are
// built. Stores that need a canonical order (sorted keys) produce it themselves.
using Json = nlohmann::ordered_json;
using OrderedJson = Json;

// Every command answers with its JSON result or with one English error text.
using CommandResult = std::expected<Json, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The system's description of an error number followed by " (os error N)".
std::string os_error_text(int error_number);

// "<sentence>: <system description> (os error N)".
std::string os_error_text(std::string_view sentence, int error_number);

}  // namespace vornix
