// Project instance store: organization scoping, canonical records, the legacy claim, two
// writers at once, and the move of the legacy default projects root, against real SQLite
// files and folders in a private home.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/sqlite_db.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Drives the project_instance_store commands and compares their answers with the rows and folders
// they leave in the test's home. Tests write through put() when the command's own checks and
// formatting should apply, and through store_raw() for rows it would not produce, such as records
// without an organization or broken JSON. rows() reads the table directly, so a snapshot before
// and after shows whether a refused command changed anything. The migration tests also watch the
// two project roots and the backup file. Steps inside a test depend on their order, since later
// ones build on rows and folders left by earlier ones.
class ProjectInstanceStoreTest : public test::TempHomeTest {
 protected:
  // Several tests check that this file is absent, as proof that a command answered without opening
  // the store.
  fs::path db_path() const { return data_dir() / "project-instances.db"; }
  fs::path backup_path() const { return data_dir() / "project-instances.pre-no-space-v1.db"; }
  fs::path legacy_root() const { return home() / "Vornix Projects"; }
  fs::path new_root() const { return home() / "VornixProjects"; }

  // The id joins organization, slug and root, so "org", "wf" and "/p/one" give "org:wf:/p/one".
  // The claim and migration tests look records up by ids of this shape.
  Json record(const std::string& org, const std::string& slug, const std::string& root) {
    return {
        {"id", org + ":" + slug + ":" + root}, {"organizationId", org}, {"workflowSlug", slug}, {"projectRoot", root}};
  }

  // Returns void because ASSERT macros need it. A failed ASSERT leaves just this helper: the test
  // is marked as failed, but the caller carries on.
  void put(const Json& value) {
    auto result = call("project_instance_store_put", {{"record", value}});
    ASSERT_TRUE(result.has_value()) << result.error();
  }

  // Rows exactly as stored, ordered by id.
  std::vector<std::pair<std::string, std::string>> rows() {
    // Opening the file instead of calling a command makes rows of other organizations and rows
    // that do not parse visible too.
    auto db = sqlite::Database::open(db_path());
    // EXPECT is used since an ASSERT cannot compile in a function that returns a value.
    EXPECT_TRUE(db.has_value());
    // The fixed order lets tests pick rows by position: "legacy-row" sorts before "org:wf:...",
    // and "old-2" does too.
    auto result = db->query("SELECT id, data FROM project_instances ORDER BY id");
    EXPECT_TRUE(result.has_value()) << result.error();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : *result) out.emplace_back(row.at(0), row.at(1));
    return out;
  }

  // Skips the checks of the put command. A second call with the same id replaces the row, which
  // the claim and rewrite tests use to turn one case into the next.
  void store_raw(const std::string& id, const std::string& data) {
    // Creating the table if it is missing lets a test seed rows before any command has made the
    // store.
    auto db = sqlite::open_app_store("project-instances.db",
                                     "CREATE TABLE IF NOT EXISTS project_instances (\n            id TEXT PRIMARY "
                                     "KEY,\n            data TEXT NOT NULL\n        )");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->run("INSERT OR REPLACE INTO project_instances (id, data) VALUES (?1, ?2)", {id, data}).has_value());
  }

  // Compares the whole error text, so wording and punctuation are part of what is tested. The
  // ASSERT comes first because a command that succeeded has no error to read; its answer is
  // printed instead.
  void expect_error(std::string_view command, const Json& arguments, const std::string& text) {
    auto result = call(command, arguments);
    ASSERT_FALSE(result.has_value()) << command << " " << arguments.dump() << " answered " << result->dump();
    EXPECT_EQ(result.error(), text) << command << " " << arguments.dump();
  }
};

TEST_F(ProjectInstanceStoreTest, AnOrganizationArgumentWithSurroundingWhiteSpaceIsRefusedBeforeTheStoreIsOpened) {
  // Covers leading and trailing white space, the empty string, and the no-break and ideographic
  // spaces, so a check that knows ASCII white space alone would fail here.
  const char* const organizations[] = {" org", "org ", "", "\u00a0org", "org\n", "\u3000"};
  for (const char* organization : organizations) {
    expect_error("project_instance_store_list", {{"organizationId", organization}}, "organizationId is required.");
    expect_error("project_instance_store_get", {{"organizationId", organization}, {"id", "x"}},
                 "organizationId is required.");
    expect_error("project_instance_store_remove", {{"organizationId", organization}, {"id", "x"}},
                 "organizationId is required.");
  }
  // A command that opened the store before checking its argument would give the right error but
  // leave this file behind.
  EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ProjectInstanceStoreTest, PutRefusesRecordsWithoutIdOrOrganizationIdCheckingIdFirst) {
  // The second case breaks both rules and must name id, which fixes the order of the checks.
  // Numbers and null count as missing; they are not turned into text.
  const struct {
    const char* record;
    const char* error;
  } cases[] = {
      {R"({})", "Record requires id."},
      {R"({"organizationId":"org "})", "Record requires id."},
      {R"({"id":"","organizationId":"org"})", "Record requires id."},
      {R"({"id":7,"organizationId":"org"})", "Record requires id."},
      {R"({"id":"a"})", "Record requires organizationId."},
      {R"({"id":"a","organizationId":null})", "Record requires organizationId."},
      {R"({"id":"a","organizationId":"org "})", "Record requires organizationId."},
      {R"({"id":"a","organizationId":""})", "Record requires organizationId."},
      {R"({"id":"a","organizationId":5})", "Record requires organizationId."},
  };
  for (const auto& c : cases) {
    expect_error("project_instance_store_put", {{"record", Json::parse(c.record)}}, c.error);
  }
  EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ProjectInstanceStoreTest, RecordsAreStoredCompactWithKeysInByteOrderAtEveryDepthAndTheLastRepeatedKeyWins) {
  // Sent as text so that the repeated key reaches the host as written.
  const std::string arguments =
      R"({"record":{"workflowSlug":"wf","id":"org:wf:/p","organizationId":"org","Zeta":1,"files":)"
      R"([{"targetPath":"/p/a","sha256":"x","Az":{"b":2,"a":1}}],"\u00e9":true,"a":"first","a":"last"}})";
  auto run = test::run_bridge("project_instance_store_put", arguments, child_env());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string expected =
      R"({"Zeta":1,"a":"last","files":[{"Az":{"a":1,"b":2},"sha256":"x","targetPath":"/p/a"}],"id":"org:wf:/p",)"
      R"("organizationId":"org","workflowSlug":"wf","é":true})";
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].second, expected);
  auto got =
      test::run_bridge("project_instance_store_get", R"({"organizationId":"org","id":"org:wf:/p"})", child_env());
  ASSERT_EQ(got.exit_code, 0) << got.err;
  // The get command prints the same bytes that are stored, plus a newline.
  EXPECT_EQ(got.out, expected + "\n");
}

TEST_F(ProjectInstanceStoreTest, EveryCommandSeesOnlyTheRecordsOfItsOrganization) {
  put(record("org", "wf", "/p/one"));
  put(record("other", "wf", "/p/two"));
  // Without an organizationId the record belongs to nobody, so neither list nor get may show it to
  // "org".
  store_raw("legacy", R"({"id":"legacy","workflowSlug":"wf","projectRoot":"/p/three"})");
  // Valid JSON that is not an object is skipped by list, unlike text that does not parse, which
  // makes list fail in the corrupted row test.
  store_raw("array", R"([1,2])");

  auto list = call("project_instance_store_list", {{"organizationId", "org"}});
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).at("projectRoot"), "/p/one");

  // A record of another organization is answered with null, not with an error, just like an id
  // that has no row.
  auto foreign = call("project_instance_store_get", {{"organizationId", "org"}, {"id", "other:wf:/p/two"}});
  ASSERT_TRUE(foreign.has_value());
  EXPECT_TRUE(foreign->is_null());
  auto legacy = call("project_instance_store_get", {{"organizationId", "org"}, {"id", "legacy"}});
  ASSERT_TRUE(legacy.has_value());
  EXPECT_TRUE(legacy->is_null());

  // Removing a foreign id also succeeds with null, so the answer cannot show whether a row was
  // deleted. Comparing the table does.
  const auto before = rows();
  auto removed = call("project_instance_store_remove", {{"organizationId", "org"}, {"id", "other:wf:/p/two"}});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_TRUE(removed->is_null());
  EXPECT_EQ(rows(), before);

  ASSERT_TRUE(call("project_instance_store_remove", {{"organizationId", "org"}, {"id", "org:wf:/p/one"}}).has_value());
  EXPECT_EQ(call("project_instance_store_list", {{"organizationId", "org"}})->size(), 0u);
  // The other organization's record is still there, so the remove above was limited to its own
  // organization.
  EXPECT_EQ(call("project_instance_store_list", {{"organizationId", "other"}})->size(), 1u);
}

TEST_F(ProjectInstanceStoreTest, PutOverAnotherOrganizationsOrALegacyRowIsRefusedAndChangesNothing) {
  put(record("other", "wf", "/p"));
  store_raw("legacy", R"({"id":"legacy","projectRoot":"/q"})");
  store_raw("not-object", R"("text")");
  const auto before = rows();
  // Another organization's record, a record without an owner and a row that is not an object are
  // refused alike: put replaces a row just when its stored organizationId matches.
  for (const char* id : {"other:wf:/p", "legacy", "not-object"}) {
    Json mine = record("org", "wf", "/p");
    // record() would build "org:wf:/p", which is free, so the id is overwritten to collide with a
    // stored row.
    mine["id"] = id;
    expect_error("project_instance_store_put", {{"record", mine}},
                 "Project instance id already belongs to another organization.");
  }
  EXPECT_EQ(rows(), before);

  // Same id and same organization: put replaces the row, so the refusal above depends on the owner
  // and not on the id being taken.
  Json update = record("other", "wf", "/p");
  update["state"] = "ready";
  put(update);
  EXPECT_EQ(call("project_instance_store_get", {{"organizationId", "other"}, {"id", "other:wf:/p"}})->at("state"),
            "ready");
}

TEST_F(ProjectInstanceStoreTest, ACorruptedRowBlocksListClaimAndMigrationButOnlyItsOwnIdForGetPutRemove) {
  put(record("org", "wf", "/p/ok"));
  // No owner can be read from text that does not parse. Commands that scan the table fail as a
  // whole, while those that look up one id fail for this id.
  store_raw("broken", "{oops");
  // The expected message is taken from the JSON parser itself, so the test does not hard-code its
  // wording and still checks that commands pass it on unchanged.
  const std::string reader_error = [] {
    try {
      const Json ignored = Json::parse("{oops");
    } catch (const Json::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  }();

  expect_error("project_instance_store_list", {{"organizationId", "org"}}, reader_error);
  expect_error("project_instance_store_claim_legacy",
               {{"organizationId", "org"}, {"workflowSlug", "wf"}, {"projectRoot", "/p"}}, reader_error);
  // With neither root present the migration answers "not_found", so the folder is needed to bring
  // it as far as reading the rows.
  fs::create_directories(legacy_root());
  expect_error("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/Vornix Projects"}},
               reader_error);
  EXPECT_TRUE(fs::is_directory(legacy_root()));
  expect_error("project_instance_store_get", {{"organizationId", "org"}, {"id", "broken"}}, reader_error);
  expect_error("project_instance_store_remove", {{"organizationId", "org"}, {"id", "broken"}}, reader_error);
  // Put has to read the stored row to learn its owner, so a broken row cannot be overwritten
  // either.
  Json over = record("org", "wf", "/p/x");
  over["id"] = "broken";
  expect_error("project_instance_store_put", {{"record", over}}, reader_error);

  // Lookups by other ids still work beside the broken row, for reading, writing and removing.
  EXPECT_FALSE(call("project_instance_store_get", {{"organizationId", "org"}, {"id", "org:wf:/p/ok"}})->is_null());
  put(record("org", "wf", "/p/new"));
  EXPECT_TRUE(call("project_instance_store_remove", {{"organizationId", "org"}, {"id", "org:wf:/p/new"}}).has_value());
}

TEST_F(ProjectInstanceStoreTest, ClaimGivesTheOneMatchingLegacyRecordToTheOrganization) {
  // An organizationId of null counts as unclaimed, the same as a missing one. The "extra" field is
  // there to show that fields the store does not know survive the claim.
  store_raw("old-1", R"({"id":"old-1","workflowSlug":"wf","projectRoot":"/p/a","organizationId":null,"extra":[1]})");
  store_raw("old-2", R"({"id":"old-2","workflowSlug":"wf","projectRoot":"/p/b/"})");
  auto claimed = call("project_instance_store_claim_legacy",
                      {{"organizationId", "org"}, {"workflowSlug", "wf"}, {"projectRoot", "/p/a"}});
  ASSERT_TRUE(claimed.has_value()) << claimed.error();
  // The claim fills in organizationId and builds a new id from organization, slug and root:
  // "old-1" becomes "org:wf:/p/a".
  const Json expected = Json::parse(
      R"({"extra":[1],"id":"org:wf:/p/a","organizationId":"org","projectRoot":"/p/a","workflowSlug":"wf"})");
  EXPECT_EQ(*claimed, expected);
  const auto stored = rows();
  // Two rows before and two after: the claimed record was moved to its new id, with no copy left
  // under "old-1".
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].first, "org:wf:/p/a");
  EXPECT_EQ(stored[1].second, expected.dump());

  // A trailing "/" is a different folder: no match.
  expect_error("project_instance_store_claim_legacy",
               {{"organizationId", "org"}, {"workflowSlug", "wf"}, {"projectRoot", "/p/b"}},
               "No recoverable legacy project record matches this workflow and folder.");
}

TEST_F(ProjectInstanceStoreTest, ClaimRefusesBadArgumentsSeveralMatchesAndAnExistingOrganizationRecord) {
  // Leading white space, an empty value and trailing white space are each tried on a different
  // argument. The last case has three empty values and expects organizationId to be named first.
  const struct {
    const char* org;
    const char* slug;
    const char* root;
    const char* key;
  } bad[] = {{" org", "wf", "/p", "organizationId"},
             {"org", "", "/p", "workflowSlug"},
             {"org", "wf", "/p ", "projectRoot"},
             {"", "", "", "organizationId"}};
  for (const auto& c : bad) {
    expect_error(
        "project_instance_store_claim_legacy",
        {{"organizationId", c.org}, {"workflowSlug", c.slug}, {"projectRoot", c.root}},
        std::string("Legacy project claim ") + c.key + " is required and must not contain surrounding whitespace.");
  }

  // Both rows match slug and folder equally well, so the claim refuses instead of picking one.
  store_raw("a", R"({"id":"a","workflowSlug":"wf","projectRoot":"/p"})");
  store_raw("b", R"({"id":"b","workflowSlug":"wf","projectRoot":"/p"})");
  expect_error("project_instance_store_claim_legacy",
               {{"organizationId", "org"}, {"workflowSlug", "wf"}, {"projectRoot", "/p"}},
               "Multiple legacy project records match this workflow and folder; contact Vornix support.");

  // Moves "b" to "/q", where it is the single match. The record put next already holds
  // "org:wf:/q", the id the claim would create, so that clash is the reason left to refuse.
  store_raw("b", R"({"id":"b","workflowSlug":"wf","projectRoot":"/q"})");
  put(record("org", "wf", "/q"));
  const auto before = rows();
  expect_error("project_instance_store_claim_legacy",
               {{"organizationId", "org"}, {"workflowSlug", "wf"}, {"projectRoot", "/q"}},
               "A project record already exists for this organization and folder.");
  EXPECT_EQ(rows(), before);
}

TEST_F(ProjectInstanceStoreTest, TwoProcessesWritingTheSameStoreAtOnceLoseNothing) {
  ASSERT_TRUE(call("project_instance_store_list", {{"organizationId", "org"}}).has_value());  // create the file
  constexpr int kWriters = 2;
  constexpr int kPutsEach = 100;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The child inherits the whole test process. It leaves through _exit, so it runs neither the
    // rest of the test nor the exit handlers and static destructors inherited from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Test failures recorded in the child stay in its own memory, so they are counted and handed
      // to the parent as the exit status.
      int failures = 0;
      for (int i = 0; i < kPutsEach; ++i) {
        // Writer and index are part of the root, so no two puts share an id: writer 1 at step 7
        // stores "org:wf:/p/1/7". A lost write therefore shows up as a missing row.
        const Json value = record("org", "wf", "/p/" + std::to_string(writer) + "/" + std::to_string(i));
        if (!call("project_instance_store_put", {{"record", value}}).has_value()) ++failures;
        // Removes take the write lock the same way; the id has no row.
        if (i % 2 == 1 && !call("project_instance_store_remove",
                                {{"organizationId", "org"}, {"id", value.at("id").get<std::string>() + "-none"}})
                               .has_value()) {
          ++failures;
        }
      }
      ::_exit(failures > 0 ? 1 : 0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED is false for a child killed by a signal, so a crash fails the test as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed put or remove";
  }
  auto list = call("project_instance_store_list", {{"organizationId", "org"}});
  ASSERT_TRUE(list.has_value()) << list.error();
  // Two writers with 100 puts give 200 records; the removes name ids without a row and take
  // nothing away.
  EXPECT_EQ(list->size(), static_cast<std::size_t>(kWriters * kPutsEach));
}

// --- legacy default root -----------------------------------------------------------------

TEST_F(ProjectInstanceStoreTest, MigrationAnswersNotApplicableForOtherRootsAndTouchesNothing) {
  fs::create_directories(legacy_root());
  // The tilde form must match exactly: a trailing "/" or other letter case makes it a different
  // root. A relative name, an empty value and a folder below the legacy root do not count either.
  const std::string cases[] = {"~/Projects",
                               "~/Vornix Projects/",
                               "VornixProjects",
                               "~/vornixprojects",
                               "",
                               (home() / "Vornix Projects/sub").string()};
  for (const std::string& root : cases) {
    auto result = call("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", root}});
    ASSERT_TRUE(result.has_value()) << result.error();
    // The whole answer is compared: both roots are reported even when the migration does not
    // apply, and backupPath is present as null.
    EXPECT_EQ(*result, (Json{{"status", "not_applicable"},
                             {"oldRoot", legacy_root().string()},
                             {"newRoot", new_root().string()},
                             {"migratedRecords", 0},
                             {"backupPath", nullptr}}))
        << root;
  }
  EXPECT_TRUE(fs::is_directory(legacy_root()));
  EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ProjectInstanceStoreTest, MigrationRecognisesTheDefaultRootInEveryAcceptedForm) {
  // Absolute paths are compared in normalized form, so trailing slashes and "/./" do not matter,
  // while the tilde forms are accepted as written here.
  const std::string cases[] = {"~/VornixProjects",
                               "~/Vornix Projects",
                               legacy_root().string(),
                               new_root().string(),
                               legacy_root().string() + "/",
                               new_root().string() + "//",
                               home().string() + "/./VornixProjects"};
  for (const std::string& root : cases) {
    auto result = call("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", root}});
    ASSERT_TRUE(result.has_value()) << result.error();
    // Neither folder exists in this test. "not_found" instead of "not_applicable" is what shows
    // that the root was recognised.
    EXPECT_EQ(result->at("status"), "not_found") << root;
    EXPECT_TRUE(result->at("backupPath").is_null());
  }
  EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ProjectInstanceStoreTest, MigrationRefusesBothRootsOrARootThatIsNotARealDirectory) {
  fs::create_directories(legacy_root());
  fs::create_directories(new_root());
  expect_error("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/VornixProjects"}},
               "Cannot migrate Workflow projects because both " + legacy_root().string() + " and " +
                   new_root().string() + " exist.");
  fs::remove(new_root());
  fs::remove(legacy_root());
  fs::create_directories(home() / "elsewhere");
  // The link points to a real directory and is still refused, so the check looks at the link
  // itself and does not follow it.
  fs::create_directory_symlink(home() / "elsewhere", legacy_root());
  expect_error("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/VornixProjects"}},
               "Legacy Workflow projects root must be a real directory: " + legacy_root().string());
  EXPECT_TRUE(fs::is_symlink(legacy_root()));
  // fs::remove deletes the link and not its target. The legacy root is now absent, so the plain
  // file at the new root is what gets refused.
  fs::remove(legacy_root());
  test::write_file(new_root(), "file");
  expect_error("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/VornixProjects"}},
               "Workflow projects root must be a real directory: " + new_root().string());
  // The refusals above come before the backup step, so a rejected migration leaves no backup file.
  EXPECT_FALSE(fs::exists(backup_path()));
}

TEST_F(ProjectInstanceStoreTest, MigrationMovesTheFolderRewritesRecordsBelowItAndKeepsTheFirstBackup) {
  const std::string old_root = legacy_root().string();
  const std::string fresh = new_root().string();
  fs::create_directories(legacy_root() / "proj");
  test::write_file(legacy_root() / "proj/AGENTS.md", "x");
  Json moved = record("org", "wf", old_root + "/proj");
  // Two paths below the old root should change; a path elsewhere and a number should pass through
  // untouched.
  moved["directories"] = Json::array({old_root + "/proj", old_root + "/proj/runtime", "/elsewhere", 5});
  moved["files"] = Json::array({Json{{"targetPath", old_root + "/proj/AGENTS.md"}, {"sha256", "x"}}, "loose"});
  // Holds the old root as plain data. Variables are not rewritten, even when their value equals
  // the root.
  moved["variables"] = {{"root", old_root}};
  put(moved);
  // The root spelled with a tilde is not matched against the absolute old root, so this record
  // keeps its path and id.
  put(record("org", "wf", "~/Vornix Projects/tilde"));
  put(record("org", "wf", "/somewhere/else"));
  // Its projectRoot is the old root itself, not a folder below it, and it has no organization; it
  // is rewritten all the same.
  store_raw("legacy-row", R"({"id":"legacy-row","projectRoot":")" + old_root + R"("})");

  auto result =
      call("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/Vornix Projects"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  // Two of the four records are counted: the one at "/proj" and "legacy-row". The tilde record and
  // "/somewhere/else" do not lie under the absolute old root.
  EXPECT_EQ(*result, (Json{{"status", "migrated"},
                           {"oldRoot", old_root},
                           {"newRoot", fresh},
                           {"migratedRecords", 2},
                           {"backupPath", backup_path().string()}}));
  EXPECT_FALSE(fs::exists(legacy_root()));
  EXPECT_EQ(test::read_file(new_root() / "proj/AGENTS.md"), "x");
  ASSERT_TRUE(fs::exists(backup_path()));

  // The id ends with the project root, so it changes along with it, and the record has to be
  // fetched under the new id.
  auto rewritten = call("project_instance_store_get", {{"organizationId", "org"}, {"id", "org:wf:" + fresh + "/proj"}});
  ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
  ASSERT_FALSE(rewritten->is_null());
  EXPECT_EQ(rewritten->at("projectRoot"), fresh + "/proj");
  EXPECT_EQ(rewritten->at("directories"), Json::array({fresh + "/proj", fresh + "/proj/runtime", "/elsewhere", 5}));
  EXPECT_EQ(rewritten->at("files").at(0).at("targetPath"), fresh + "/proj/AGENTS.md");
  EXPECT_EQ(rewritten->at("files").at(1), "loose");
  EXPECT_EQ(rewritten->at("variables").at("root"), old_root);
  // The old id is gone, so the rewrite replaced the row instead of adding a second one.
  EXPECT_TRUE(call("project_instance_store_get", {{"organizationId", "org"}, {"id", "org:wf:" + old_root + "/proj"}})
                  ->is_null());
  auto tilde =
      call("project_instance_store_get", {{"organizationId", "org"}, {"id", "org:wf:~/Vornix Projects/tilde"}});
  EXPECT_EQ(tilde->at("projectRoot"), "~/Vornix Projects/tilde");
  const auto after = rows();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].first, "legacy-row");  // id does not end with the root: the row keeps its id
  EXPECT_EQ(after[0].second, R"({"id":"legacy-row","projectRoot":")" + fresh + R"("})");

  // The backup holds the table as it was before the move.
  {
    // The inner block closes this connection before the bytes of the backup file are read for the
    // later comparison.
    auto backup = sqlite::Database::open(backup_path());
    auto old_rows = backup->query("SELECT id FROM project_instances WHERE id = ?1", {"org:wf:" + old_root + "/proj"});
    ASSERT_TRUE(old_rows.has_value());
    EXPECT_EQ(old_rows->size(), 1u);
  }
  const auto backup_bytes = test::read_file(backup_path());
  auto again =
      call("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/VornixProjects"}});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->at("status"), "already_migrated");
  EXPECT_EQ(again->at("migratedRecords"), 0);
  EXPECT_EQ(again->at("backupPath"), backup_path().string());
  // Replacing the backup on a second run would store the rewritten rows and lose the state from
  // before the move.
  EXPECT_EQ(test::read_file(backup_path()), backup_bytes);
  EXPECT_EQ(rows(), after);
}

TEST_F(ProjectInstanceStoreTest, MigrationWithOnlyTheNewRootRewritesRecordsLeftBehindWithoutMovingAnything) {
  // Stands for a folder that was already moved while the table still names the old root. The
  // status is "already_migrated", yet the one stale record is rewritten and counted.
  fs::create_directories(new_root());
  put(record("org", "wf", legacy_root().string() + "/p"));
  auto result =
      call("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", new_root().string()}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->at("status"), "already_migrated");
  EXPECT_EQ(result->at("migratedRecords"), 1);
  EXPECT_EQ(rows().at(0).first, "org:wf:" + new_root().string() + "/p");
}

TEST_F(ProjectInstanceStoreTest, AFailedRewriteRenamesTheFolderBackAndLeavesTableAndBackup) {
  fs::create_directories(legacy_root() / "p");
  // The cases share one table and run in this order, each arrange step building on the rows left
  // by the one before.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"row not an object", [&] { store_raw("zz-array", "[1]"); }, "Project instance record must be a JSON object."},
      {"duplicate id",
       [&] {
         // Turns the row that failed the first case into a harmless object, so the duplicate id is
         // what stops this one.
         store_raw("zz-array", R"({"id":"x","projectRoot":"/elsewhere"})");
         // Occupies the id that the "/p" record would get from the rewrite. Its own projectRoot
         // lies elsewhere, so it is not rewritten itself.
         store_raw("org:wf:" + new_root().string() + "/p", R"({"projectRoot":"/elsewhere"})");
       },
       "Project instance migration would create duplicate record id: org:wf:" + new_root().string() + "/p"},
      {"rewritten id empty",
       [&] {
         auto db = sqlite::Database::open(db_path());
         // Frees the id again; otherwise the duplicate could still stop the migration before the
         // empty id is reached.
         ASSERT_TRUE(db->run("DELETE FROM project_instances WHERE id = ?1", {"org:wf:" + new_root().string() + "/p"}));
         // The projectRoot under the legacy root makes this row a candidate for the rewrite, where
         // the empty id in its JSON is refused with the same message that put gives.
         store_raw("zz-array", R"({"id":"","projectRoot":")" + legacy_root().string() + R"("})");
       },
       "Record requires id."},
  };
  put(record("org", "wf", legacy_root().string() + "/p"));
  for (const auto& c : cases) {
    c.arrange();
    // Taken after arrange, so the comparison covers the migration alone.
    const auto before = rows();
    expect_error("project_instance_store_migrate_legacy_default_root", {{"currentProjectsRoot", "~/VornixProjects"}},
                 c.error);
    EXPECT_TRUE(fs::is_directory(legacy_root() / "p")) << c.name;
    // The new root must be gone and the old one back, which together show that the folder was
    // returned and not left in both places.
    EXPECT_FALSE(fs::exists(new_root())) << c.name;
    // The "/p" record could be rewritten on its own, so unchanged rows show that the rewrite
    // applies to the table as a whole or not at all.
    EXPECT_EQ(rows(), before) << c.name;
    EXPECT_TRUE(fs::exists(backup_path())) << c.name;
  }
}

// Checks the contract of the bridge process itself: exit status 1, the message with a newline on
// standard error, and nothing on standard output.
TEST_F(ProjectInstanceStoreTest, BridgeToolRefusesAnOrganizationWithALeadingSpace) {
  auto run = test::run_bridge("project_instance_store_list", R"({"organizationId":" org"})", child_env());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "organizationId is required.\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace vornix
