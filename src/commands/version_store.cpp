/*
 * Keeps one JSON record per workflow slug in SQLite and passes records through the same normalizer
 * in both directions. A put normalizes its argument, then writes it under the slug found in the
 * record; list and get parse the stored text and normalize it again, so a damaged row becomes an
 * error and not a partial answer. The normalizer builds a new object field by field, which drops
 * unknown keys and fixes the order of the written ones. Each command opens the store for itself.
 */
#include "commands/version_store.hpp"

#include <vector>

#include "core/bounded_json.hpp"
#include "engine/sqlite_db.hpp"

namespace vornix::commands {
namespace {

constexpr const char* kFileName = "versions.db";
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS version_records (\n            workflow_slug TEXT PRIMARY KEY,\n            data TEXT "
    "NOT NULL\n        )";
constexpr std::string_view kSelectAll = "SELECT data FROM version_records";
constexpr std::string_view kSelectOne = "SELECT data FROM version_records WHERE workflow_slug = ?1";
constexpr std::string_view kUpsert =
    "INSERT INTO version_records (workflow_slug, data) VALUES (?1, ?2)\n         ON CONFLICT(workflow_slug) DO UPDATE "
    "SET data = excluded.data";
constexpr std::string_view kDelete = "DELETE FROM version_records WHERE workflow_slug = ?1";

using Problem = std::unexpected<std::string>;

// The text has no final period, because callers put it inside a longer sentence and add the period
// themselves.
Problem missing(std::string_view where) { return Problem("the key \"" + std::string(where) + "\" is missing"); }
Problem wrong_type(std::string_view where, std::string_view expected) {
  return Problem("\"" + std::string(where) + "\" must be " + std::string(expected));
}

// Copies the required text at `key` of `object` into `out`.
std::expected<void, std::string> take_text(const Json& object, const char* key, const std::string& where,
                                           OrderedJson& out) {
  // `key` is used for the lookup and `where` only for the message, so a nested field can be
  // reported by its full path, such as "files[2].sha256".
  const auto found = object.find(key);
  if (found == object.end()) return missing(where);
  if (!found->is_string()) return wrong_type(where, "a string");
  out[key] = found->get<std::string>();
  return {};
}

// Copies the optional text at `key` (absent or null means null) into `out`.
std::expected<void, std::string> take_optional_text(const Json& object, const char* key, const std::string& where,
                                                    OrderedJson& out) {
  const auto found = object.find(key);
  // Writing null for an absent key gives the output the same set of keys whether or not the caller
  // sent this one.
  if (found == object.end() || found->is_null()) {
    out[key] = nullptr;
    return {};
  }
  if (!found->is_string()) return wrong_type(where, "a string or null");
  out[key] = found->get<std::string>();
  return {};
}

std::expected<OrderedJson, std::string> normalize_installed_file(const Json& file, const std::string& where) {
  if (!file.is_object()) return wrong_type(where, "an object");
  OrderedJson out = OrderedJson::object();
  // The order of this list is the order in which the keys are written.
  for (const char* key : {"logicalPath", "targetPath", "sha256"}) {
    if (auto taken = take_text(file, key, where + "." + key, out); !taken) return Problem(taken.error());
  }
  const auto size = file.find("sizeBytes");
  if (size == file.end()) return missing(where + ".sizeBytes");
  // Only JSON integers from 0 to 2^64-1 qualify; fractions, exponents and negatives do not.
  if (!size->is_number_unsigned()) return wrong_type(where + ".sizeBytes", "a non-negative integer");
  out["sizeBytes"] = size->get<std::uint64_t>();
  if (auto taken = take_optional_text(file, "fileMode", where + ".fileMode", out); !taken) {
    return Problem(taken.error());
  }
  return out;
}

// Compact output; the replace handler turns invalid UTF-8 into U+FFFD, where the default handler
// would throw.
std::string serialize(const OrderedJson& record) { return record.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A stored row as a record: the JSON reader's text when it does not parse.
std::expected<OrderedJson, std::string> parse_stored(const std::string& data) {
  const auto value = read_stored_json(data);
  if (!value) return std::unexpected(value.error());
  // Parsing alone is not enough: a row can be valid JSON and still lack a field, and then the
  // message names that field.
  auto record = normalize_version_record(*value);
  if (!record) return std::unexpected("Stored version record is invalid: " + record.error() + ".");
  return record;
}

}  // namespace

// Fields are checked in the order they are written and the first problem ends the work, so a
// record with several mistakes reports one at a time. Moving a step changes both the stored key
// order and which error is seen first.
std::expected<OrderedJson, std::string> normalize_version_record(const Json& value) {
  if (!value.is_object()) return wrong_type("record", "an object");
  OrderedJson out = OrderedJson::object();
  if (auto taken = take_text(value, "workflowSlug", "workflowSlug", out); !taken) return Problem(taken.error());
  if (auto taken = take_text(value, "workflowVersion", "workflowVersion", out); !taken) return Problem(taken.error());
  if (auto taken = take_optional_text(value, "releaseId", "releaseId", out); !taken) return Problem(taken.error());

  const auto skills = value.find("skillVersions");
  if (skills == value.end()) return missing("skillVersions");
  if (!skills->is_object()) return wrong_type("skillVersions", "an object");
  OrderedJson skill_versions = OrderedJson::object();
  // The slugs are free-form keys, so each is kept as it is and only its version is checked. An
  // empty object is valid.
  for (const auto& [slug, version] : skills->items()) {
    if (!version.is_string()) return wrong_type("skillVersions." + slug, "a string");
    skill_versions[slug] = version.get<std::string>();
  }
  out["skillVersions"] = std::move(skill_versions);

  const auto files = value.find("files");
  if (files == value.end()) return missing("files");
  if (!files->is_array()) return wrong_type("files", "an array");
  OrderedJson installed = OrderedJson::array();
  for (std::size_t i = 0; i < files->size(); ++i) {
    // The index goes into the error path: a third file with a text size gives "files[2].sizeBytes"
    // must be a non-negative integer. An empty array is valid.
    auto file = normalize_installed_file((*files)[i], "files[" + std::to_string(i) + "]");
    if (!file) return Problem(file.error());
    installed.push_back(std::move(*file));
  }
  out["files"] = std::move(installed);

  if (auto taken = take_text(value, "updatedAt", "updatedAt", out); !taken) return Problem(taken.error());
  return out;
}

CommandResult version_store_list(const Args&, HostContext&) {
  auto db = sqlite::open_app_store(kFileName, kSchema);
  if (!db) return fail(std::move(db.error()));
  auto rows = db->query(kSelectAll);
  if (!rows) return fail(std::move(rows.error()));
  Json records = Json::array();
  for (const auto& row : *rows) {
    auto record = parse_stored(row.at(0));
    // One invalid row fails the whole list; the records read before it are not returned.
    if (!record) return fail(std::move(record.error()));
    records.push_back(Json(std::move(*record)));
  }
  return records;
}

CommandResult version_store_get(const Args& args, HostContext&) {
  auto db = sqlite::open_app_store(kFileName, kSchema);
  if (!db) return fail(std::move(db.error()));
  auto rows = db->query(kSelectOne, {args.text(0)});
  if (!rows) return fail(std::move(rows.error()));
  // No row for this slug is a normal answer, null, and not an error.
  if (rows->empty()) return Json(nullptr);
  auto record = parse_stored(rows->front().at(0));
  if (!record) return fail(std::move(record.error()));
  return Json(std::move(*record));
}

CommandResult version_store_put(const Args& args, HostContext&) {
  // An invalid record is refused like any badly typed argument, before the store is opened.
  auto record = normalize_version_record(args.object(0));
  if (!record) return fail("Invalid argument \"record\" for command \"version_store_put\": " + record.error() + ".");
  auto db = sqlite::open_app_store(kFileName, kSchema);
  if (!db) return fail(std::move(db.error()));
  // The row key is taken from the normalized record itself, so the column and the `workflowSlug`
  // in the JSON agree.
  const auto& slug = (*record)["workflowSlug"].get_ref<const std::string&>();
  // An existing row for the slug has its data replaced whole, which keeps one record per workflow.
  if (auto done = db->run(kUpsert, {slug, serialize(*record)}); !done) return fail(std::move(done.error()));
  return Json(nullptr);
}

CommandResult version_store_remove(const Args& args, HostContext&) {
  auto db = sqlite::open_app_store(kFileName, kSchema);
  if (!db) return fail(std::move(db.error()));
  // A DELETE that matches no row is no error in SQLite, so removing an unknown slug also answers
  // null.
  if (auto done = db->run(kDelete, {args.text(0)}); !done) return fail(std::move(done.error()));
  return Json(nullptr);
}

}  // namespace vornix::commands
