/*
 * Converts rows to JSON and back for the store commands, and holds the text and ownership checks
 * they share before touching a record.
 */
#include "commands/project_instance_store/store_access.hpp"

#include "core/bounded_json.hpp"
#include "core/unicode.hpp"

namespace vornix::commands::project_instances {

std::expected<Json, std::string> parse_row(const std::string& data) { return read_stored_json(data); }

// Compact, with keys in ascending byte order at every depth (the canonical stored form).
std::string serialize(const Json& record) {
  // Parsing again into `nlohmann::json`, whose objects are sorted maps, orders the keys:
  // {"b":1,"a":2} is written {"a":2,"b":1}. Invalid UTF-8 becomes U+FFFD instead of throwing.
  const nlohmann::json canonical = nlohmann::json::parse(record.dump(-1, ' ', false, Json::error_handler_t::replace));
  return canonical.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_trimmed_non_empty(std::string_view text) {
  const auto characters = unicode::decode_utf8(text);
  if (characters.empty()) return false;
  return !unicode::is_white_space(characters.front()) && !unicode::is_white_space(characters.back());
}

bool belongs_to(const Json& record, std::string_view organization_id) {
  if (!record.is_object()) return false;
  const auto found = record.find("organizationId");
  return found != record.end() && found->is_string() && found->get_ref<const std::string&>() == organization_id;
}

}  // namespace vornix::commands::project_instances
