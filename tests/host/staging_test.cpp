// Staging files of the project writes under kills and concurrent writers: each write stages
// under a name of its own that fits the name limit, a write cut off at any step leaves nothing
// that blocks the file, and what cut-off writes leave behind is cleared without losing bytes
// that exist nowhere else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/digest.hpp"
#include "engine/conditional_write.hpp"
#include "engine/project_read.hpp"
#include "engine/staging_names.hpp"
#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string digest(std::string_view text) { return sha256_hex(text); }

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Runs `body` in a child process; the body kills the child at the step under test.
void run_killed_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed at the step";
}

void die() { ::raise(SIGKILL); }

TEST(StagingNames, AreOwnedFitTheNameLimitAndNameTheirWriter) {
  const std::string longest(255, 'n');
  for (const std::string& name : {std::string("AGENTS.md"), longest, std::string(110, 'a') + "\xc3\xa9" + "b"}) {
    for (StagingKind kind : {StagingKind::Plain, StagingKind::Conditional}) {
      const std::string staging = staging_name(name, kind, 18446744073709551615ull);
      EXPECT_LE(staging.size(), 255u) << name;
      EXPECT_EQ(staging_owner(staging, name), ::getpid()) << staging;
      EXPECT_NE(staging_name(name, kind, 1), staging_name(name, kind, 1)) << "random digits tell writers apart";
    }
    EXPECT_LE(recovered_copy_name(name).size(), 255u);
  }
  EXPECT_EQ(staging_owner(".AGENTS.md.vornix-conditional-4312-0.tmp", "AGENTS.md"), 4312) << "the earlier form";
  EXPECT_EQ(staging_owner(".AGENTS.md.vornix-conditional-4312-0.tmp", "OTHER.md"), std::nullopt);
  EXPECT_EQ(staging_owner(".AGENTS.md.vornix-conditional-x-0.tmp", "AGENTS.md"), std::nullopt);
  EXPECT_EQ(staging_owner("AGENTS.md.tmp", "AGENTS.md"), std::nullopt);
}

class StagingTest : public test::ProjectFilesTest {
 protected:
  StagingTest() { fs::create_directories(dir()); }
  fs::path dir() const { return root() / "p"; }
  fs::path target() const { return dir() / "AGENTS.md"; }

  std::expected<WriteResult, std::string> write(std::string_view contents, std::optional<std::string> expected,
                                                const ConditionalWriteProbes& probes = {},
                                                const std::string& name = "AGENTS.md") {
    return write_if_sha256(kRootText, (dir() / name).string(), bytes_of(contents), std::nullopt, expected, probes);
  }
  CommandResult plain_write(const std::string& name, std::string_view contents) {
    return call(
        "project_fs_atomic_write",
        {{"projectsRoot", kRootText}, {"targetPath", (dir() / name).string()}, {"contents", bytes_json(contents)}});
  }
  // Names in the project folder other than the target.
  std::vector<std::string> others() const {
    auto names = names_in(dir());
    std::erase(names, "AGENTS.md");
    return names;
  }
};

TEST_F(StagingTest, NamesOfTheFullLengthCanBeWritten) {
  for (const std::string& name : {std::string(255, 'n'), std::string(253, 'n') + "\xc3\xa9"}) {
    const auto created = write("one", std::nullopt, {}, name);
    ASSERT_TRUE(created.has_value()) << created.error();
    const auto replaced = write("two", digest("one"), {}, name);
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    const auto plain = plain_write(name, "three");
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(read_file(dir() / name), "three");
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{name});
    fs::remove(dir() / name);
  }
}

// Two host processes write one file at once: neither ever finds its staging file gone.
TEST_F(StagingTest, TwoProcessesWritingOneFileNeverShareAStagingFile) {
  const auto writes = [&](std::string_view contents) {
    int failures = 0;
    for (int i = 0; i < 300; ++i) failures += !plain_write("AGENTS.md", contents).has_value();
    return failures;
  };
  const pid_t child = ::fork();
  if (child == 0) ::_exit(writes("child") == 0 ? 0 : 1);
  EXPECT_EQ(writes("parent"), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process saw a failed write";
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// Writes of an earlier version created the target as a second name of the staging file and
// then removed the staging name; a kill between the two left both names.
TEST_F(StagingTest, ATargetLeftWithASecondStagingNameIsUsableAgain) {
  write_file(target(), "agreed");
  const std::string hidden = ".AGENTS.md.vornix-conditional-" + std::to_string(ended_process()) + "-0.tmp";
  fs::create_hard_link(target(), dir() / hidden);
  EXPECT_EQ(**hash_project_file(kRootText, target()), digest("agreed"));
  EXPECT_EQ(others(), std::vector<std::string>{});

  fs::create_hard_link(target(), dir() / hidden);
  const auto written = write("next", digest("agreed"));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_file(target()), "next");
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// A conditional create killed with its staging file written: the target is still absent,
// and the next create of the same contents lands and clears the leftover.
TEST_F(StagingTest, ACreateKilledBeforeItsCommitLeavesNothingInTheWay) {
  run_killed_child([&] {
    ConditionalWriteProbes probes;
    probes.before_commit = die;
    (void)write("fresh", std::nullopt, probes);
  });
  EXPECT_FALSE(fs::exists(target()));
  ASSERT_EQ(others().size(), 1u);
  const auto created = write("fresh", std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->recovered_path, std::nullopt);
  EXPECT_EQ(read_file(target()), "fresh");
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// A replace killed right after its exchange leaves the previous file under the staging
// name; those bytes exist nowhere else, so the next write keeps them under one predictable
// name and says so. A leftover that holds the target's bytes is simply removed.
TEST_F(StagingTest, LeftoversOfKilledWritesAreClearedAndUniqueBytesKeptOnce) {
  write_file(target(), "customer's own");
  run_killed_child([&] {
    ConditionalWriteProbes probes;
    probes.after_exchange = die;
    (void)write("v1", digest("customer's own"), probes);
  });
  EXPECT_EQ(read_file(target()), "v1");
  const auto next = write("v2", digest("v1"));
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(next->recovered_path, dir() / "AGENTS.md.vornix-recovered");
  EXPECT_EQ(read_file(dir() / "AGENTS.md.vornix-recovered"), "customer's own");
  EXPECT_EQ(others(), std::vector<std::string>{"AGENTS.md.vornix-recovered"});
  EXPECT_EQ(write_result_json(*next)["recoveredPath"], (dir() / "AGENTS.md.vornix-recovered").string());

  for (int round = 0; round < 3; ++round) {
    run_killed_child([&] {
      ConditionalWriteProbes probes;
      probes.before_exchange = die;
      (void)write("v3", digest("v2"), probes);
    });
  }
  ASSERT_EQ(others().size(), 4u);
  const auto retried = write("v3", digest("v2"));
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ(retried->recovered_path, std::nullopt);
  EXPECT_EQ(others(), std::vector<std::string>{"AGENTS.md.vornix-recovered"});
  EXPECT_EQ(read_file(dir() / "AGENTS.md.vornix-recovered"), "customer's own");
}

}  // namespace
}  // namespace vornix
