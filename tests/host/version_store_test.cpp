// Version store: record format, put/get/list/remove against a real SQLite file in a private
// application data folder, and the bridge tool end to end.
#include <gtest/gtest.h>

#include "engine/sqlite_db.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"

namespace vornix {
namespace {

// Runs the version store's put, list, get and remove commands through `call` and checks both their
// answers and the rows they leave in SQLite. The records below are the starting data: tests send
// one as it stands or change a copy first. A fixture adds helpers that open the same database file
// directly, so written text can be read back raw and broken rows can be planted. Rejected input
// must leave no trace on disk. The last test repeats put and get through the bridge program in
// separate processes, so only the file can carry the record between them.
const char* const kFullRecord = R"({
  "workflowSlug": "wf", "workflowVersion": "1.2.0", "releaseId": "rel-1",
  "skillVersions": {"b": "2", "a": "1"},
  "files": [{"logicalPath": "skills/a/SKILL.md", "targetPath": "~/.codex/skills/a/SKILL.md",
             "sha256": "AB", "sizeBytes": 18446744073709551615, "fileMode": "0755"}],
  "updatedAt": "2026-01-01T00:00:00Z"})";

// Has neither `releaseId` nor `fileMode`, and its keys are shuffled on purpose: stored text in the
// fixed order can then only come from the writer, not from the input being copied through.
const char* const kMinimalRecord = R"({
  "updatedAt": "t", "files": [{"sizeBytes": 3, "sha256": "x", "targetPath": "/t", "logicalPath": "l"}],
  "skillVersions": {}, "workflowVersion": "1", "workflowSlug": "wf"})";

// Adds one way in through the commands and two that open the database file directly, so a test can
// compare a command's answer with the stored text or plant text that a put would refuse.
class VersionStoreTest : public test::TempHomeTest {
 protected:
  std::filesystem::path db_path() const { return data_dir() / "versions.db"; }

  // Records a failure but still returns, with a null Json, because the ASSERT macros cannot be
  // used in a function that returns a value. The error text is read only when the check fails.
  Json put(const Json& record) {
    auto result = call("version_store_put", {{"record", record}});
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(Json());
  }

  // The raw rows as stored, to check the written text itself.
  std::vector<std::string> stored_rows() {
    auto db = sqlite::Database::open(db_path());
    EXPECT_TRUE(db.has_value());
    // The order by slug keeps the comparison stable when there is more than one row.
    auto statement = db->prepare("SELECT data FROM version_records ORDER BY workflow_slug");
    std::vector<std::string> rows;
    while (statement->step().value_or(false)) rows.push_back(statement->column_text(0));
    return rows;
  }

  // Goes around the record checks of the put command. The table must already exist, so a test has
  // to run a command that creates it first. A failed ASSERT leaves only this helper, not the
  // calling test.
  void store_raw(const std::string& slug, const std::string& data) {
    auto db = sqlite::Database::open(db_path());
    auto statement = db->prepare("INSERT OR REPLACE INTO version_records (workflow_slug, data) VALUES (?1, ?2)");
    ASSERT_TRUE(statement->bind_text(1, slug).has_value());
    ASSERT_TRUE(statement->bind_text(2, data).has_value());
    ASSERT_TRUE(statement->run().has_value());
  }
};

// Even a read-only command creates the file and its table, so later checks for a missing file
// prove that no command got as far as opening the store.
TEST_F(VersionStoreTest, ListOnAFreshMachineCreatesTheDatabaseWithTheSchemaAndAnswersEmpty) {
  auto result = call("version_store_list");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json::array());
  ASSERT_TRUE(std::filesystem::exists(db_path()));
  auto db = sqlite::Database::open(db_path());
  auto statement = db->prepare("SELECT sql FROM sqlite_master");
  ASSERT_TRUE(statement->step().value_or(false));
  // SQLite keeps the CREATE statement's text as it was written, line breaks and indentation
  // included, so a change of spacing alone fails this comparison.
  EXPECT_EQ(statement->column_text(0),
            "CREATE TABLE version_records (\n            workflow_slug TEXT PRIMARY KEY,\n            data TEXT NOT "
            "NULL\n        )");
}

TEST_F(VersionStoreTest, AbsentReleaseIdAndFileModeAreWrittenAndReadAsNullInTheListedKeyOrder) {
  put(Json::parse(kMinimalRecord));
  // Compares the text rather than parsed values, since parsing would hide a changed key order,
  // added spaces or a null left out.
  EXPECT_EQ(stored_rows(), std::vector<std::string>{
                               R"({"workflowSlug":"wf","workflowVersion":"1","releaseId":null,"skillVersions":{},)"
                               R"("files":[{"logicalPath":"l","targetPath":"/t","sha256":"x","sizeBytes":3,)"
                               R"("fileMode":null}],"updatedAt":"t"})"});
  auto got = call("version_store_get", {{"workflowSlug", "wf"}});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->at("releaseId").is_null());
  EXPECT_TRUE(got->at("files").at(0).at("fileMode").is_null());
}

TEST_F(VersionStoreTest, UnknownKeysAreDroppedAndKnownValuesKeptUnchanged) {
  Json record = Json::parse(kFullRecord);
  // An extra key is placed at both levels, the record and a file entry, because each level has to
  // drop unknown keys on its own.
  record["source"] = "hub";
  record["files"][0]["source"] = "hub";
  put(record);
  auto got = call("version_store_get", {{"workflowSlug", "wf"}});
  ASSERT_TRUE(got.has_value()) << got.error();
  record.erase("source");
  record["files"][0].erase("source");
  EXPECT_EQ(*got, record);
  // This is the largest unsigned 64-bit number. A signed integer would overflow and a double would
  // round it, so reading it back exactly shows that the size stays unsigned all the way through.
  EXPECT_EQ(got->at("files").at(0).at("sizeBytes").get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST_F(VersionStoreTest, InvalidRecordsAreRejectedBeforeTheStoreIsOpenedAndLeaveTheRowUnchanged) {
  struct Case {
    const char* name;
    const char* json_patch;  // merged into a valid record; null values remove the key
    const char* problem;
  };
  // Each problem names the full path to the bad value, with the array index or map key in it, such
  // as `files[0].sizeBytes` or `skillVersions.a`.
  const Case cases[] = {
      {"fractional size", R"({"files":[{"logicalPath":"l","targetPath":"/t","sha256":"x","sizeBytes":1.5}]})",
       "\"files[0].sizeBytes\" must be a non-negative integer"},
      {"negative size", R"({"files":[{"logicalPath":"l","targetPath":"/t","sha256":"x","sizeBytes":-1}]})",
       "\"files[0].sizeBytes\" must be a non-negative integer"},
      {"size as text", R"({"files":[{"logicalPath":"l","targetPath":"/t","sha256":"x","sizeBytes":"3"}]})",
       "\"files[0].sizeBytes\" must be a non-negative integer"},
      {"size missing", R"({"files":[{"logicalPath":"l","targetPath":"/t","sha256":"x"}]})",
       "the key \"files[0].sizeBytes\" is missing"},
      {"file mode number",
       R"({"files":[{"logicalPath":"l","targetPath":"/t","sha256":"x","sizeBytes":1,"fileMode":755}]})",
       "\"files[0].fileMode\" must be a string or null"},
      {"file not object", R"({"files":["l"]})", "\"files[0]\" must be an object"},
      {"updatedAt missing", R"({"updatedAt":null})", "the key \"updatedAt\" is missing"},
      {"slug number", R"({"workflowSlug":7})", "\"workflowSlug\" must be a string"},
      {"release id number", R"({"releaseId":7})", "\"releaseId\" must be a string or null"},
      {"skill version number", R"({"skillVersions":{"a":1}})", "\"skillVersions.a\" must be a string"},
      {"skills as array", R"({"skillVersions":[]})", "\"skillVersions\" must be an object"},
      {"files missing", R"({"files":null})", "the key \"files\" is missing"},
  };
  for (const Case& c : cases) {
    Json record = Json::parse(kFullRecord);
    // A merge patch replaces arrays whole but merges objects key by key. So a `files` patch swaps
    // out the full list, while `{"skillVersions":{"a":1}}` leaves `b` as "2" and spoils only `a`.
    record.merge_patch(Json::parse(c.json_patch));
    auto result = call("version_store_put", {{"record", record}});
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(),
              std::string("Invalid argument \"record\" for command \"version_store_put\": ") + c.problem + ".")
        << c.name;
    // No put has succeeded yet at this point, so an existing file would mean that the store was
    // opened before the record was checked.
    EXPECT_FALSE(std::filesystem::exists(db_path())) << c.name;
  }

  put(Json::parse(kFullRecord));
  const auto before = stored_rows();
  Json bad = Json::parse(kFullRecord);
  bad["files"][0]["sizeBytes"] = 1.5;
  // The version is valid and differs from the stored one, so even a partial write of the bad
  // record would show up in the row text.
  bad["workflowVersion"] = "9";
  EXPECT_FALSE(call("version_store_put", {{"record", bad}}).has_value());
  EXPECT_EQ(stored_rows(), before);
}

// The slug is the primary key. The second record replaces the first as a whole: its null
// `releaseId` must not fall back to the earlier "rel-1".
TEST_F(VersionStoreTest, ASecondPutForTheSameSlugReplacesTheOneRow) {
  put(Json::parse(kFullRecord));
  Json second = Json::parse(kFullRecord);
  second["workflowVersion"] = "2.0.0";
  second["releaseId"] = nullptr;
  put(second);
  auto list = call("version_store_list");
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).at("workflowVersion"), "2.0.0");
  EXPECT_TRUE(list->at(0).at("releaseId").is_null());
}

// A missing slug is an ordinary answer, not an error, for both commands; a caller tells "not
// stored" from a failure by the null.
TEST_F(VersionStoreTest, GetAndRemoveOfAMissingSlugAnswerNullAndSucceed) {
  auto got = call("version_store_get", {{"workflowSlug", "missing"}});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->is_null());
  auto removed = call("version_store_remove", {{"workflowSlug", "missing"}});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_TRUE(removed->is_null());

  put(Json::parse(kFullRecord));
  ASSERT_TRUE(call("version_store_remove", {{"workflowSlug", "wf"}}).has_value());
  EXPECT_TRUE(call("version_store_get", {{"workflowSlug", "wf"}})->is_null());
}

TEST_F(VersionStoreTest, ACorruptedRowBlocksListAndItsOwnGetUntilOverwrittenOrRemoved) {
  Json other = Json::parse(kFullRecord);
  other["workflowSlug"] = "other";
  put(other);
  // The put of "other" above has already created the table that this insert needs.
  store_raw("wf", "{not json");

  auto list = call("version_store_list");
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().starts_with("[json.exception.parse_error.101] parse error")) << list.error();
  auto got = call("version_store_get", {{"workflowSlug", "wf"}});
  ASSERT_FALSE(got.has_value());
  // Both commands pass on the parser's own message unchanged, and a get of another slug still
  // works because it reads just its own row.
  EXPECT_EQ(got.error(), list.error());
  EXPECT_TRUE(call("version_store_get", {{"workflowSlug", "other"}}).has_value());

  // Overwriting must succeed without reading the old row, or a corrupted record could never be
  // repaired.
  put(Json::parse(kFullRecord));
  EXPECT_TRUE(call("version_store_list").has_value());

  store_raw("wf", R"({"workflowSlug":"wf"})");  // parses, but is not a version record
  auto shape = call("version_store_list");
  ASSERT_FALSE(shape.has_value());
  // The problem is worded as for a rejected argument, but the prefix tells that the bad data came
  // from the store. `workflowVersion` is the first key missing in the written order.
  EXPECT_EQ(shape.error(), "Stored version record is invalid: the key \"workflowVersion\" is missing.");
  // Removal works by slug and does not need the row to be readable, so the list recovers with
  // "other" as its single record.
  ASSERT_TRUE(call("version_store_remove", {{"workflowSlug", "wf"}}).has_value());
  auto after = call("version_store_list");
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(after->size(), 1u);
}

// The same `child_env()` goes to both runs, so the second process looks for the store where the
// first one wrote it.
TEST_F(VersionStoreTest, BridgeToolPutThenGetAnswersReleaseIdNull) {
  const Json record = Json::parse(kMinimalRecord);
  auto put_run = test::run_bridge("version_store_put", Json{{"record", record}}.dump(), child_env());
  ASSERT_EQ(put_run.exit_code, 0) << put_run.err;
  // A put has nothing to report, and the tool prints that as a JSON null on a line of its own.
  EXPECT_EQ(put_run.out, "null\n");
  auto get_run = test::run_bridge("version_store_get", R"({"workflowSlug":"wf"})", child_env());
  ASSERT_EQ(get_run.exit_code, 0) << get_run.err;
  EXPECT_NE(get_run.out.find(R"("releaseId":null)"), std::string::npos) << get_run.out;
  EXPECT_NE(get_run.out.find(R"("fileMode":null)"), std::string::npos) << get_run.out;
}

}  // namespace
}  // namespace vornix
