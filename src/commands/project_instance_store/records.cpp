// List, get, put, remove and the legacy claim of project instance records.
#include <optional>
#include <vector>

#include "commands/project_instance_store/project_instance_store.hpp"
#include "commands/project_instance_store/store_access.hpp"

namespace vornix::commands {

using namespace project_instances;

namespace {

constexpr const char* kOrganizationRequired = "organizationId is required.";

// The stored record for `id`: nullopt when there is no row.
std::expected<std::optional<Json>, std::string> read_record(sqlite::Database& db, std::string_view id) {
  // The result has two levels: an error for a failed query or unreadable JSON, and a success that
  // may be empty. Callers therefore test `!stored` first and `!*stored` second.
  auto rows = db.query(kSelectById, {id});
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::optional<Json>{};
  auto record = parse_row(rows->front().at(0));
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<Json>(std::move(*record));
}

// A legacy record has no `organizationId`, or null there; an empty string or a number does not
// count. On a value that is not an object `find` gives `end()` and this would answer true, so the
// claim tests `is_object()` first.
bool is_legacy(const Json& record) {
  const auto found = record.find("organizationId");
  return found == record.end() || found->is_null();
}

// The comparison is byte for byte, with no path or case folding: a stored "/work/demo/" does not
// match "/work/demo".
bool has_text(const Json& record, const char* key, std::string_view value) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() && found->get_ref<const std::string&>() == value;
}

}  // namespace

CommandResult project_instance_store_list(const Args& args, HostContext&) {
  const std::string& organization_id = args.text(0);
  if (!is_trimmed_non_empty(organization_id)) return fail(kOrganizationRequired);
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  auto rows = db->query(kSelectAllData);
  if (!rows) return fail(std::move(rows.error()));
  Json records = Json::array();
  for (const auto& row : *rows) {
    auto record = parse_row(row.at(0));
    // One row that does not parse fails the whole list, even if it belongs to another
    // organization, because ownership is only known after parsing.
    if (!record) return fail(std::move(record.error()));
    // The organization is inside the JSON and not a column, so the filter runs here and not in
    // SQL. Legacy records have no owner and are left out for every organization.
    if (belongs_to(*record, organization_id)) records.push_back(std::move(*record));
  }
  return records;
}

CommandResult project_instance_store_get(const Args& args, HostContext&) {
  const std::string& organization_id = args.text(0);
  if (!is_trimmed_non_empty(organization_id)) return fail(kOrganizationRequired);
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  auto record = read_record(*db, args.text(1));
  if (!record) return fail(std::move(record.error()));
  // A row owned by someone else answers null exactly like a missing row, so the caller cannot tell
  // that the id is in use.
  if (!*record || !belongs_to(**record, organization_id)) return Json(nullptr);
  return std::move(**record);
}

CommandResult project_instance_store_put(const Args& args, HostContext&) {
  const Json& record = args.object(0);
  const auto id = record.find("id");
  // Unlike `organizationId`, the id only has to be non-empty; white space around it is accepted
  // and becomes part of the key.
  if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return fail("Record requires id.");
  }
  const auto organization = record.find("organizationId");
  if (organization == record.end() || !organization->is_string() ||
      !is_trimmed_non_empty(organization->get_ref<const std::string&>())) {
    return fail("Record requires organizationId.");
  }
  const std::string& record_id = id->get_ref<const std::string&>();
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  // The write lock is taken before the ownership check so that a concurrent writer is
  // waited for within the busy timeout instead of failing the lock upgrade at once.
  auto transaction = sqlite::Transaction::begin(*db, "BEGIN IMMEDIATE");
  if (!transaction) return fail(std::move(transaction.error()));
  auto stored = read_record(*db, record_id);
  if (!stored) return fail(std::move(stored.error()));
  // A new id or a row of the same organization passes. With "p1" stored for "org-a", a put of "p1"
  // from "org-b" stops here. A legacy row also stops here, since it belongs to nobody until it is
  // claimed.
  if (*stored && !belongs_to(**stored, organization->get_ref<const std::string&>())) {
    return fail("Project instance id already belongs to another organization.");
  }
  // The incoming record replaces the stored data whole; fields missing from it are not carried
  // over from the old row.
  if (auto written = db->run(kUpsert, {record_id, serialize(record)}); !written)
    return fail(std::move(written.error()));
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed.error()));
  return Json(nullptr);
}

CommandResult project_instance_store_remove(const Args& args, HostContext&) {
  const std::string& organization_id = args.text(0);
  if (!is_trimmed_non_empty(organization_id)) return fail(kOrganizationRequired);
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  auto transaction = sqlite::Transaction::begin(*db, "BEGIN IMMEDIATE");
  if (!transaction) return fail(std::move(transaction.error()));
  auto stored = read_record(*db, args.text(1));
  if (!stored) return fail(std::move(stored.error()));
  // A missing row or one of another organization is not an error: nothing is deleted and the
  // answer is still null, so removing twice succeeds.
  if (*stored && belongs_to(**stored, organization_id)) {
    if (auto removed = db->run(kDeleteById, {args.text(1)}); !removed) return fail(std::move(removed.error()));
  }
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed.error()));
  return Json(nullptr);
}

CommandResult project_instance_store_claim_legacy(const Args& args, HostContext&) {
  const std::string& organization_id = args.text(0);
  const std::string& workflow_slug = args.text(1);
  const std::string& project_root = args.text(2);
  // The store is opened before the arguments are checked, so a failure to open is reported ahead
  // of a bad argument.
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  const std::pair<const char*, const std::string*> claim_args[] = {
      {"organizationId", &organization_id}, {"workflowSlug", &workflow_slug}, {"projectRoot", &project_root}};
  // The arguments are checked in the order listed, and the first bad one is named in the error.
  for (const auto& [key, value] : claim_args) {
    if (!is_trimmed_non_empty(*value)) {
      return fail(std::string("Legacy project claim ") + key +
                  " is required and must not contain surrounding whitespace.");
    }
  }
  // Taken before the scan, so the search, the id check and the replacement all see the same rows.
  auto transaction = sqlite::Transaction::begin(*db, "BEGIN IMMEDIATE");
  if (!transaction) return fail(std::move(transaction.error()));

  auto rows = db->query(kSelectAllRows);
  if (!rows) return fail(std::move(rows.error()));
  // All matches are collected instead of stopping at the first, because two candidates must be
  // refused and not chosen between.
  std::vector<std::pair<std::string, Json>> matches;
  for (const auto& row : *rows) {
    auto record = parse_row(row.at(1));
    if (!record) return fail(std::move(record.error()));
    if (record->is_object() && is_legacy(*record) && has_text(*record, "workflowSlug", workflow_slug) &&
        has_text(*record, "projectRoot", project_root)) {
      matches.emplace_back(row.at(0), std::move(*record));
    }
  }
  if (matches.empty()) return fail("No recoverable legacy project record matches this workflow and folder.");
  if (matches.size() > 1) {
    return fail("Multiple legacy project records match this workflow and folder; contact Vornix support.");
  }
  // `row_id` is the value of the id column, not the `id` inside the JSON. The deletion below uses
  // the column, so it hits the right row even if the two differ.
  auto& [row_id, record] = matches.front();

  // For "org-a", "build" and "/work/demo" the new id is "org-a:build:/work/demo".
  const std::string new_id = organization_id + ":" + workflow_slug + ":" + project_root;
  // The legacy row itself is excluded, since it may already carry the new id and must not block
  // its own claim. EXISTS yields one row, read below as the text "0" or "1".
  auto taken = db->query("SELECT EXISTS(SELECT 1 FROM project_instances WHERE id = ?1 AND id <> ?2)", {new_id, row_id});
  if (!taken) return fail(std::move(taken.error()));
  if (!taken->empty() && taken->front().at(0) != "0") {
    return fail("A project record already exists for this organization and folder.");
  }

  record["id"] = new_id;
  record["organizationId"] = organization_id;
  // The old row goes first: if it already has the new id, inserting before deleting would break
  // the primary key. Both steps share the transaction, so they are committed together.
  if (auto removed = db->run(kDeleteById, {row_id}); !removed) return fail(std::move(removed.error()));
  const std::string stored = serialize(record);
  // A plain insert, not the upsert, so a clash of ids would fail instead of overwriting another
  // record.
  if (auto inserted = db->run(kInsert, {new_id, stored}); !inserted) return fail(std::move(inserted.error()));
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed.error()));
  return Json::parse(stored);  // the record as stored, in its canonical key order
}

}  // namespace vornix::commands
