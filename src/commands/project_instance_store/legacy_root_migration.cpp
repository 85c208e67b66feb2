// Moves the legacy default projects root "~/Vornix Projects" (its name has a space, which the
// path rules no longer accept) to "~/VornixProjects" and rewrites the records below it.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "commands/project_instance_store/project_instance_store.hpp"
#include "commands/project_instance_store/store_access.hpp"
#include "core/path_parts.hpp"
#include "engine/path_policy.hpp"
#include "platform/app_dirs.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::commands {

using namespace project_instances;
namespace fs = std::filesystem;

namespace {

// `value` moved from below `old_root` to below `new_root`; nullopt when it does not lie at or
// below `old_root` (a value starting with "~" or a relative one never does).
std::optional<std::string> moved_below(const std::string& value, const fs::path& old_root, const fs::path& new_root) {
  auto rest = strip_components(value, old_root);
  if (!rest) return std::nullopt;
  // Joining an empty rest would leave a trailing slash, so the root itself is returned as it is.
  // With old root "/h/Vornix Projects", the value "/h/Vornix Projects/shop" becomes
  // "/h/VornixProjects/shop".
  return rest->empty() ? new_root.native() : (new_root / *rest).native();
}

// Other is anything that exists without being a real directory; links are not followed, so a link
// to a directory counts as Other too.
enum class Presence { Absent, Directory, Other };

std::expected<Presence, std::string> inspect(const fs::path& path) {
  const auto info = platform::status_no_follow(path);
  if (!info) {
    // Only ENOENT means absent. Taking another error, such as a denied access, for absence could
    // report "not_found" for a folder that exists.
    if (info.error() == ENOENT) return Presence::Absent;
    return std::unexpected("Could not inspect " + path_text(path) + ": " + os_error_text(info.error()));
  }
  return S_ISDIR(info->st_mode) ? Presence::Directory : Presence::Other;
}

// Renames without ever replacing something that appeared at `to` meanwhile; on a file system
// that cannot make that check, a plain rename. 0 or the error number.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  auto renamed = platform::rename_without_replacing(from, to);
  // After this fallback the remaining guard is rename's own rule that a directory with entries is
  // not replaced.
  if (!renamed && renamed.error() == EINVAL) renamed = platform::rename_over(from, to);
  return renamed ? 0 : renamed.error();
}

Json migration_result(const char* status, const fs::path& old_root, const fs::path& new_root, std::size_t records,
                      const std::optional<fs::path>& backup) {
  Json result = Json::object();
  result["status"] = status;
  result["oldRoot"] = path_text(old_root);
  result["newRoot"] = path_text(new_root);
  result["migratedRecords"] = records;
  result["backupPath"] = backup ? Json(path_text(*backup)) : Json(nullptr);
  return result;
}

// Rewrites every record whose projectRoot lies at or below the legacy root, in one
// immediate transaction; answers how many records were rewritten.
std::expected<std::size_t, std::string> rewrite_records(sqlite::Database& db, const fs::path& old_root,
                                                        const fs::path& new_root) {
  // IMMEDIATE takes SQLite's write lock before the rows are read, so no other connection can
  // change them between the read and the rewrite.
  auto transaction = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto rows = db.query(kSelectAllRows);
  if (!rows) return std::unexpected(std::move(rows.error()));

  // Holds the id each row will have afterwards: the row id for untouched rows, the new id for
  // rewritten ones. A clash is therefore found whichever of the two rows comes first.
  std::set<std::string> ids;
  std::vector<std::tuple<std::string, std::string, Json>> rewritten;  // row id, new id, record
  const auto duplicate = [](const std::string& id) {
    return std::unexpected("Project instance migration would create duplicate record id: " + id);
  };
  // This pass only collects. Nothing is deleted or inserted until every row has passed, and one
  // unreadable row stops the whole migration even if it lies outside the legacy root.
  for (const auto& row : *rows) {
    const std::string& row_id = row.at(0);
    auto parsed = parse_row(row.at(1));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    Json& record = *parsed;
    if (!record.is_object()) return std::unexpected(std::string("Project instance record must be a JSON object."));
    const auto root = record.find("projectRoot");
    std::optional<std::string> new_project_root;
    if (root != record.end() && root->is_string()) {
      new_project_root = moved_below(root->get_ref<const std::string&>(), old_root, new_root);
    }
    // Records without a text projectRoot, or with one elsewhere, stay as they are, but their ids
    // still count for the duplicate check.
    if (!new_project_root) {
      if (!ids.insert(row_id).second) return duplicate(row_id);
      continue;
    }
    // Copied before the next line overwrites it, because the id below is matched against the old
    // text.
    const std::string old_project_root = root->get<std::string>();
    record["projectRoot"] = *new_project_root;
    if (auto id = record.find("id"); id != record.end() && id->is_string()) {
      std::string& text = id->get_ref<std::string&>();
      // An id that ends in the project root has to follow it: "web:/h/Vornix Projects/shop"
      // becomes "web:/h/VornixProjects/shop". Other ids are kept.
      if (text.ends_with(old_project_root))
        text = text.substr(0, text.size() - old_project_root.size()) + *new_project_root;
    }
    if (auto directories = record.find("directories"); directories != record.end() && directories->is_array()) {
      for (Json& entry : *directories) {
        if (!entry.is_string()) continue;
        // Entries outside the legacy root give nullopt and keep their value.
        if (auto moved = moved_below(entry.get_ref<const std::string&>(), old_root, new_root)) entry = *moved;
      }
    }
    if (auto files = record.find("files"); files != record.end() && files->is_array()) {
      for (Json& entry : *files) {
        if (!entry.is_object()) continue;
        auto target = entry.find("targetPath");
        if (target == entry.end() || !target->is_string()) continue;
        if (auto moved = moved_below(target->get_ref<const std::string&>(), old_root, new_root)) {
          *target = *moved;
        }
      }
    }
    const auto id = record.find("id");
    // The id becomes the key of the inserted row, so a missing, non-text or empty one stops the
    // migration.
    if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      return std::unexpected(std::string("Record requires id."));
    }
    // Taken as a copy, since the record that holds it is moved away below.
    std::string new_id = id->get<std::string>();
    if (!ids.insert(new_id).second) return duplicate(new_id);
    rewritten.emplace_back(row_id, std::move(new_id), std::move(record));
  }

  for (const auto& [row_id, new_id, record] : rewritten) {
    // The delete goes first so that a record whose id did not change does not meet its own old row
    // on insert.
    if (auto removed = db.run(kDeleteById, {row_id}); !removed) return std::unexpected(std::move(removed.error()));
    if (auto inserted = db.run(kInsert, {new_id, serialize(record)}); !inserted) {
      return std::unexpected(std::move(inserted.error()));
    }
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
  // Zero is a normal answer when no record names the legacy root.
  return rewritten.size();
}

}  // namespace

// The order is disk checks, store and backup, folder move, then records. The folder moves before
// the records because a rename can be undone if the rewrite fails. The call can be repeated: a
// second run finds only the new root, moves nothing and rewrites just the records that still name
// the old one.
CommandResult project_instance_store_migrate_legacy_default_root(const Args& args, HostContext&) {
  const std::string& current = args.text(0);
  const auto home = platform::home_dir();
  if (!home) return fail("Could not determine the home directory.");
  const fs::path legacy_root = *home / "Vornix Projects";
  const fs::path new_root = *home / "VornixProjects";

  // The "~" forms are matched as exact text, absolute forms by their components. With any other
  // root the call answers "not_applicable" and touches nothing.
  const bool applies = current == "~/VornixProjects" || current == "~/Vornix Projects" ||
                       same_components(current, legacy_root) || same_components(current, new_root);
  if (!applies) return migration_result("not_applicable", legacy_root, new_root, 0, std::nullopt);

  auto legacy = inspect(legacy_root);
  if (!legacy) return fail(std::move(legacy.error()));
  auto current_new = inspect(new_root);
  if (!current_new) return fail(std::move(current_new.error()));
  // The two folders are neither merged nor replaced; the call stops before anything has changed.
  // Past this point at most one of them exists.
  if (*legacy != Presence::Absent && *current_new != Presence::Absent) {
    return fail("Cannot migrate Workflow projects because both " + path_text(legacy_root) + " and " +
                path_text(new_root) + " exist.");
  }
  if (*legacy == Presence::Other) {
    return fail("Legacy Workflow projects root must be a real directory: " + path_text(legacy_root));
  }
  if (*legacy == Presence::Absent && *current_new == Presence::Other) {
    return fail("Workflow projects root must be a real directory: " + path_text(new_root));
  }
  if (*legacy == Presence::Absent && *current_new == Presence::Absent) {
    return migration_result("not_found", legacy_root, new_root, 0, std::nullopt);
  }
  // False here means that only the new root exists, as a directory. Its records may still name the
  // legacy root, so the rewrite runs all the same.
  const bool move_directory = *legacy == Presence::Directory;

  // The store is opened and copied before the rename, so a failure in either leaves the folder
  // where it was.
  auto db = open_store();
  if (!db) return fail(std::move(db.error()));
  auto data_dir = sqlite::app_store_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  const fs::path backup = *data_dir / kBackupFileName;
  // The first copy is kept: a later migration never refreshes it.
  if (!platform::status_follow(backup)) {
    // VACUUM INTO writes a consistent copy of the database, and SQLite refuses it inside a
    // transaction, so it has to come before rewrite_records.
    if (auto copied = db->run("VACUUM INTO ?1", {backup.native()}); !copied) return fail(std::move(copied.error()));
  }

  if (move_directory) {
    if (const int error = rename_no_replace(legacy_root, new_root); error != 0) {
      return fail("Could not atomically rename " + path_text(legacy_root) + " to " + path_text(new_root) + ": " +
                  os_error_text(error));
    }
  }
  auto migrated = rewrite_records(*db, legacy_root, new_root);
  if (!migrated) {
    std::string text = std::move(migrated.error());
    // The folder goes back only if this call moved it, so that disk and records agree again. If
    // that fails as well, the caller gets both errors in one text.
    if (move_directory) {
      if (const int error = rename_no_replace(new_root, legacy_root); error != 0) {
        text += "; directory rollback also failed: " + os_error_text(error);
      }
    }
    return fail(std::move(text));
  }
  // "already_migrated" speaks of the folder alone and can come with a record count above zero.
  return migration_result(move_directory ? "migrated" : "already_migrated", legacy_root, new_root, *migrated, backup);
}

}  // namespace vornix::commands
