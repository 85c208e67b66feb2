// The customer customization block on real folders: validation, the append, resuming a
// block cut short, conflicts with markers, and refusing links and files that change.
#include "commands/managed_migration/customer_block.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "bridge/dispatcher.hpp"
#include "core/digest.hpp"
#include "core/unicode.hpp"
#include "support/bridge_process.hpp"
#include "support/scoped_env.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using managed_migration::append_customer_block;
using managed_migration::build_customer_block;

// Runs the append of a marked block against real temporary folders and compares the resulting
// bytes, status and exact error text. The fixture makes a projects root with one project in it;
// its append helper hands both to append_customer_block, and its block helper gives the text the
// file should then hold. Tests with several writing cases set up the file or folder again for each
// one. Two callbacks, before_write and after_write, let a test change the file at a fixed point
// inside the append. The last test sends the same request through the bridge instead of calling
// the function.
const std::string kId(64, 'a');
// Still 64 lowercase hex digits, so it passes the id check while giving markers that differ from
// those of kId.
const std::string kOtherId = std::string(63, 'b') + "c";
constexpr std::string_view kConfiguration = "customer/configuration.md";
constexpr std::string_view kInstructions = "customer/custom-instructions.md";
// Compared as a whole, both for a target with a second hard link and for changes made during the
// append.
const std::string kChanged = "CUSTOMER_FILE_CHANGED: The customer customization file changed during migration.";

class CustomerBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first, so that a link in the system's temporary path does not end up in the paths
    // that the tests compare as text.
    root_ = fs::canonical(temp_.path()) / "projects";
    project_ = root_ / "p1";
    // The project folder has to exist beforehand, since a missing one is refused; the customer
    // folder below it is left for the append to create.
    fs::create_directories(project_);
  }

  // Uses the fixture's root and project. With the default probes nothing runs in the middle of the
  // append.
  std::expected<managed_migration::CustomerBlockResult, std::string> append(
      std::string_view destination, std::string_view content, const std::string& id = kId,
      const managed_migration::CustomerBlockProbes& probes = {}) {
    return append_customer_block(root_.string(), project_.string(), destination, id, content, probes);
  }
  fs::path target(std::string_view destination = kConfiguration) const { return project_ / destination; }
  // Wraps the body as it is given. A caller whose content has outer white space must trim it
  // first, as the validation test does.
  std::string block(std::string_view body, const std::string& id = kId) const {
    return build_customer_block(id, body).block;
  }

  test::TempDir temp_;
  // The validation test points project_ at a new folder for each case.
  fs::path root_, project_;
};

// The order of the checks shows in rows with several faults: "destination checked before the root"
// also has a relative root, a bad id and empty content, yet the destination message comes back. A
// refused row must leave no customer folder, so a check moved behind the creation of folders would
// fail here.
TEST_F(CustomerBlock, ValidatesInOrderBeforeTouchingAnything) {
  // The largest body that is still accepted; one more byte must be refused.
  const std::string limit(managed_migration::kMaxCustomerBodyBytes, 'x');
  struct Case {
    const char* name;
    std::string projects_root;  // empty: the test's root
    std::string destination;
    std::string id;
    std::string content;
    std::string error;  // empty: appended
  };
  // The white space row includes U+3000, so emptiness is judged by Unicode white space and not by
  // ASCII alone. The row with exactly the limit is 5 bytes longer as passed in (3 in front, 2
  // behind) and is still accepted, because the size is measured after trimming.
  const Case cases[] = {
      {"other destination", "", "customer/other.md", kId, "x",
       "Managed migration output may only append to a fixed customer destination."},
      {"dotted destination", "", "./customer/configuration.md", kId, "x",
       "Managed migration output may only append to a fixed customer destination."},
      {"destination checked before the root", "relative", "AGENTS.md", "bad", "",
       "Managed migration output may only append to a fixed customer destination."},
      {"upper-case id", "", "customer/configuration.md", std::string(64, 'A'), "x",
       "Managed migration id must be a lowercase SHA-256 value."},
      {"short id", "", "customer/configuration.md", std::string(63, 'a'), "x",
       "Managed migration id must be a lowercase SHA-256 value."},
      {"non-hex id", "", "customer/configuration.md", std::string(63, 'a') + "g", "x",
       "Managed migration id must be a lowercase SHA-256 value."},
      {"empty content", "", "customer/configuration.md", kId, "", "Managed migration customer output cannot be empty."},
      {"white space content", "", "customer/configuration.md", kId, " \n\t\u3000",
       "Managed migration customer output cannot be empty."},
      {"one byte over the limit", "", "customer/configuration.md", kId, limit + "x",
       "Managed migration customer output exceeds the size limit."},
      {"marker prefix outside a comment", "", "customer/configuration.md", kId, "see vornix-managed-migration: here",
       "Managed migration customer output cannot contain migration markers."},
      {"content checked before the root", "relative", "customer/configuration.md", kId, "",
       "Managed migration customer output cannot be empty."},
      {"exactly the limit, white space around it", "", "customer/configuration.md", kId, "\n  " + limit + " \n", ""},
      {"instructions destination", "", "customer/custom-instructions.md", kId, "Be brief.", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own (case0, case1 and so on) keeps the check for a customer folder
    // independent of the cases before it.
    project_ = root_ / ("case" + std::to_string(n++));
    fs::create_directories(project_);
    const std::string projects_root = c.projects_root.empty() ? root_.string() : c.projects_root;
    const auto result = append_customer_block(projects_root, project_.string(), c.destination, c.id, c.content);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->status, managed_migration::AppendStatus::Appended);
      // The file was absent, so it must hold the block alone, built from the trimmed content.
      EXPECT_EQ(test::read_file(project_ / c.destination), block(unicode::trim_white_space(c.content)));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_FALSE(fs::exists(project_ / "customer"));
    }
  }
}

// The markers are spelled out here and not taken from build_customer_block. A change of the marker
// text would go unnoticed where the expected text comes from the builder, and blocks already in
// customer files would no longer be recognized.
TEST_F(CustomerBlock, CreatesTheCustomerFolderAndFileHoldingExactlyTheBlock) {
  const auto result = append(kConfiguration, "  timezone: UTC\n");
  ASSERT_TRUE(result.has_value()) << result.error();
  // The outer spaces and the line feed of the content are gone; the line feed before the end
  // marker belongs to the block.
  const std::string expected = "<!-- vornix-managed-migration:" + kId + ":start -->\ntimezone: UTC\n" +
                               "<!-- vornix-managed-migration:" + kId + ":end -->\n";
  EXPECT_EQ(test::read_file(target()), expected);
  EXPECT_EQ(result->target_path, target());
  // The digest covers the whole file, which here is the same as the block. The test for blocks cut
  // short has text in front and shows the difference.
  EXPECT_EQ(result->sha256, sha256_hex(expected));
  EXPECT_EQ(managed_migration::customer_block_result_json(*result),
            Json({{"targetPath", target().string()}, {"status", "appended"}, {"sha256", sha256_hex(expected)}}));
}

TEST_F(CustomerBlock, SameIdTwiceIsAppliedOnceAndOtherIdsAccumulate) {
  // Without a final line feed in the customer's text, the start marker would land on the
  // customer's last line unless the append adds one.
  test::write_file(target(kInstructions), "# Mine\nNo trailing line feed");
  const auto first = append(kInstructions, "Answer in French.");
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto second = append(kInstructions, "Answer in French.");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(first->status, managed_migration::AppendStatus::Appended);
  EXPECT_EQ(second->status, managed_migration::AppendStatus::AlreadyApplied);
  // Nothing is added the second time, but the result still carries the digest of the file.
  EXPECT_EQ(second->sha256, first->sha256);
  // One line feed separates the text from the block.
  const std::string once = "# Mine\nNo trailing line feed\n" + block("Answer in French.");
  EXPECT_EQ(test::read_file(target(kInstructions)), once);

  const auto other = append(kInstructions, "Use metric units.", kOtherId);
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(other->status, managed_migration::AppendStatus::Appended);
  // The file now ends with the line feed of the first block, so the second block follows directly,
  // with no empty line between them.
  EXPECT_EQ(test::read_file(target(kInstructions)), once + block("Use metric units.", kOtherId));
}

TEST_F(CustomerBlock, BlockCutShortIsCompleted) {
  const std::string whole = block("line one\nline two");
  // The builder takes an empty body, which append_customer_block would refuse; only the length of
  // the marker is needed here.
  const std::size_t start_marker = build_customer_block(kId, "").start_marker.size();
  // The cuts fall after the bare start marker, after its line feed, inside the first body line (at
  // "line o"), after ":end" in the end marker, and before the closing ">" of that marker. The
  // shortest one keeps the full start marker, by which the unfinished block is found.
  for (const std::size_t cut : {start_marker, start_marker + 1, start_marker + 7, whole.size() - 5, whole.size() - 2}) {
    SCOPED_TRACE(cut);
    fs::remove_all(project_ / "customer");
    test::write_file(target(), "before\n" + whole.substr(0, cut));
    const auto result = append(kConfiguration, "line one\nline two");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, managed_migration::AppendStatus::Resumed);
    // Just the missing tail is added: the text in front stays, and no second start marker appears.
    EXPECT_EQ(test::read_file(target()), "before\n" + whole);
    EXPECT_EQ(result->sha256, sha256_hex("before\n" + whole));
  }
}

TEST_F(CustomerBlock, MarkersThatDoNotFitTheBlockAreConflictsAndNothingIsWritten) {
  const auto markers = build_customer_block(kId, "");
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // A block can be resumed only if everything after its start marker is the beginning of the
  // expected block. For the body "keep", the first row differs at once. The second agrees through
  // the line "keep" and then has "more" where the end marker should begin, so completing it would
  // mix customer text into the block.
  const Case cases[] = {
      {"partial block with other text", markers.start_marker + "\nsomething else",
       "CUSTOMER_FILE_CHANGED: An incomplete migration marker conflicts with customer content."},
      {"start marker then customer text", "a\n" + markers.start_marker + "\nkeep\nmore",
       "CUSTOMER_FILE_CHANGED: An incomplete migration marker conflicts with customer content."},
      {"end marker alone", "x\n" + markers.end_marker + "\n",
       "CUSTOMER_FILE_CHANGED: A migration end marker exists without its start marker."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(target(), c.text);
    const auto result = append(kConfiguration, "keep");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // A refusal must leave the file as it was, byte for byte.
    EXPECT_EQ(test::read_file(target()), c.text);
  }
  // A complete block of the same id, even with other text inside, counts as applied.
  test::write_file(target(), markers.start_marker + "\nedited by hand\n" + markers.end_marker + "\n");
  const auto applied = append(kConfiguration, "keep");
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(applied->status, managed_migration::AppendStatus::AlreadyApplied);
}

TEST_F(CustomerBlock, LinksAndOddFilesOnTheWayAreRefused) {
  struct Case {
    const char* name;
    // Runs after the project folder has been emptied and made again, so it can create its links
    // and files without name clashes.
    std::function<void()> arrange;
    std::string error;
    fs::path untouched;  // a file whose content must stay "original"
  };
  // Lies inside the project, so what gets refused is the link itself and not a path that leads out
  // of the project.
  const fs::path elsewhere = project_ / "elsewhere";
  // A dangling link looks like an absent file to a check that follows links, so the link itself
  // has to be examined. A second hard link cannot be told by the file type, only by the link
  // count, and is reported as a changed file. The numbers 20 and 21 are the Linux codes for "not a
  // directory" and "is a directory".
  const Case cases[] = {
      {"customer folder is a link",
       [&] {
         fs::create_directories(elsewhere);
         test::write_file(elsewhere / "configuration.md", "original");
         fs::create_directory_symlink(elsewhere, project_ / "customer");
       },
       "Managed migration customer destination cannot contain symlinks.", elsewhere / "configuration.md"},
      {"target is a link",
       [&] {
         test::write_file(elsewhere / "real.md", "original");
         fs::create_directories(project_ / "customer");
         fs::create_symlink(elsewhere / "real.md", target());
       },
       "Managed migration customer destination cannot contain symlinks.", elsewhere / "real.md"},
      {"target is a dangling link",
       [&] {
         fs::create_directories(project_ / "customer");
         fs::create_symlink(elsewhere / "missing.md", target());
       },
       "Managed migration customer destination cannot contain symlinks.",
       {}},
      {"customer is a file", [&] { test::write_file(project_ / "customer", "original"); },
       "Could not inspect the customer customization path: Not a directory (os error 20)", project_ / "customer"},
      {"target is a folder",
       [&] { fs::create_directories(target()); },
       "Could not open the customer customization file: Is a directory (os error 21)",
       {}},
      {"target has a second hard link",
       [&] {
         test::write_file(target(), "original");
         fs::create_hard_link(target(), project_ / "second-name.md");
       },
       kChanged, project_ / "second-name.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes links without following them, and also the second hard link of the last case.
    fs::remove_all(project_);
    fs::create_directories(project_);
    c.arrange();
    const auto result = append(kConfiguration, "new rule");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The path is empty where the case has no file with content to protect.
    if (!c.untouched.empty()) {
      EXPECT_EQ(test::read_file(c.untouched), "original");
    }
  }
}

TEST_F(CustomerBlock, ProjectFolderMustBeARealChildOfTheRoot) {
  fs::create_directories(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "linked");
  struct Case {
    fs::path project;
    std::string error;
  };
  // The linked folder lies inside the root and is refused all the same. The .git folder is never
  // created, yet the answer is the control directory message and not "No such file", so the name
  // is judged before the disk is asked.
  const Case cases[] = {
      {root_ / "linked", "Workflow project root must be a non-symlink directory."},
      {root_, "Project path must be a strict child of the configured projects root: " + root_.string()},
      {root_ / "p1" / ".git", "Project path enters a protected control directory."},
      {root_ / "absent", "Could not inspect the Workflow project root: No such file or directory (os error 2)"},
      {temp_.path(), ""},  // outside: the containment message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project.string());
    const auto result = append_customer_block(root_.string(), c.project.string(), kConfiguration, kId, "rule");
    ASSERT_FALSE(result.has_value());
    if (c.error.empty()) {
      // Only the beginning of this message is fixed by the test.
      EXPECT_TRUE(result.error().starts_with("Project path is outside the configured projects root")) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // Nothing may have been written through the link into the real folder.
  EXPECT_FALSE(fs::exists(root_ / "real" / "customer"));
}

TEST_F(CustomerBlock, FileReplacedOrChangedDuringTheAppendIsReported) {
  struct Case {
    const char* name;
    // Chooses which of the two probes receives the change.
    bool before_write;
    std::function<void()> change;
  };
  // Both replacements carry the same bytes as the file they displace, so comparing contents would
  // miss them; the append has to notice that the name now leads to another file. The second name
  // raises the link count, and the extra byte changes the content after it was written.
  const Case cases[] = {
      {"replaced before the write", true,
       [&] {
         test::write_file(project_ / "swap.md", "original\n");
         fs::rename(project_ / "swap.md", target());
       }},
      {"second name before the write", true, [&] { fs::create_hard_link(target(), project_ / "again.md"); }},
      {"replaced after the write", false,
       [&] {
         const std::string written = test::read_file(target());
         test::write_file(project_ / "swap.md", written);
         fs::rename(project_ / "swap.md", target());
       }},
      {"extra bytes after the write", false,
       [&] { test::write_file(target(), test::read_file(target()) + "x", 0644); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project_);
    fs::create_directories(project_);
    test::write_file(target(), "original\n");
    // One probe is set per case and the other stays empty. The conditional expression yields the
    // member itself, so the assignment goes into probes and not into a copy.
    managed_migration::CustomerBlockProbes probes;
    (c.before_write ? probes.before_write : probes.after_write) = c.change;
    const auto result = append(kConfiguration, "rule", kId, probes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kChanged);
  }
}

TEST_F(CustomerBlock, LockBecomesUnavailableAfterAHolderFailedWhileHoldingIt) {
  // In a child process: the broken lock must not affect the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child runs this test from its start, with its own fixture. The
  // exception leaves the first append while the lock is held, and the second append, which has no
  // probe, must then be refused. The exit code brings the result of that comparison back to the
  // parent.
  EXPECT_EXIT(
      {
        managed_migration::CustomerBlockProbes probes;
        probes.before_write = [] { throw std::runtime_error("stopped half way"); };
        try {
          (void)append(kConfiguration, "rule", kId, probes);
        } catch (const std::runtime_error&) {
        }
        const auto again = append(kConfiguration, "rule");
        std::_Exit(!again.has_value() && again.error() == "The customer migration append lock is unavailable." ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CustomerBlock, BridgeAppendsOnceThenAnswersAlreadyApplied) {
  const Json arguments = {{"projectsRoot", root_.string()},
                          {"projectRoot", project_.string()},
                          {"destination", kConfiguration},
                          {"migrationId", kId},
                          {"content", "Keep the tone formal."}};
  const auto first = test::run_bridge("managed_migration_append_customer_block", arguments.dump());
  // The same arguments again: the markers found in the file decide the answer.
  const auto second = test::run_bridge("managed_migration_append_customer_block", arguments.dump());
  // Checked before parsing, because a failed run need not have printed any JSON.
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(Json::parse(first.out)["status"], "appended");
  EXPECT_EQ(Json::parse(second.out)["status"], "alreadyApplied");
  EXPECT_EQ(Json::parse(second.out)["targetPath"], target().string());
  EXPECT_EQ(Json::parse(first.out)["sha256"], Json::parse(second.out)["sha256"]);
  EXPECT_EQ(test::read_file(target()), block("Keep the tone formal."));

  // A missing argument is refused before the command runs.
  Json missing = arguments;
  // The other arguments stay valid, so the refusal can only be about this one.
  missing.erase("content");
  const auto refused = test::run_bridge("managed_migration_append_customer_block", missing.dump());
  EXPECT_EQ(refused.exit_code, 1);
  // The message has to name the missing argument in quotes; its other wording is left open.
  EXPECT_NE(refused.err.find("\"content\""), std::string::npos);
}

}  // namespace
}  // namespace vornix
