// Shared pieces of the project instance store commands: opening the database, reading rows
// and writing records in their canonical form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "engine/sqlite_db.hpp"

namespace vornix::commands::project_instances {

inline constexpr const char* kFileName = "project-instances.db";
inline constexpr const char* kBackupFileName = "project-instances.pre-no-space-v1.db";
inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS project_instances (\n            id TEXT PRIMARY KEY,\n            data TEXT NOT "
    "NULL\n        )";
inline constexpr std::string_view kSelectAllData = "SELECT data FROM project_instances";
inline constexpr std::string_view kSelectAllRows = "SELECT id, data FROM project_instances";
inline constexpr std::string_view kSelectById = "SELECT data FROM project_instances WHERE id = ?1";
inline constexpr std::string_view kUpsert =
    "INSERT INTO project_instances (id, data) VALUES (?1, ?2)\n         ON CONFLICT(id) DO UPDATE SET data = "
    "excluded.data";
inline constexpr std::string_view kInsert = "INSERT INTO project_instances (id, data) VALUES (?1, ?2)";
inline constexpr std::string_view kDeleteById = "DELETE FROM project_instances WHERE id = ?1";

inline sqlite::Result<sqlite::Database> open_store() { return sqlite::open_app_store(kFileName, kSchema); }

// A stored row's data as JSON; the JSON reader's text when it does not parse. Objects keep
// their keys in ascending byte order and a repeated key its last value.
std::expected<Json, std::string> parse_row(const std::string& data);

// Compact JSON with every object's keys in ascending byte order.
std::string serialize(const Json& record);

// Non-empty and without Unicode white space at either end.
bool is_trimmed_non_empty(std::string_view text);

// Whether `record` is an object whose `organizationId` is the text `organization_id`.
bool belongs_to(const Json& record, std::string_view organization_id);

}  // namespace vornix::commands::project_instances
