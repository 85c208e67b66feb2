// Plain and conditional writes: file modes, the staging name that never writes through a
// planted link, the digest precondition, the displaced file, staging clean-up, and a target
// that changes while the write commits.
#include "engine/conditional_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/digest.hpp"
#include "engine/path_policy.hpp"
#include "engine/project_read.hpp"
#include "engine/write_lock.hpp"
#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::ProjectFilesTest;
using test::read_file;
using test::write_file;

// Checks two ways of writing a file on real folders: write_via_staging_rename, which replaces the
// target whatever it holds, and write_if_sha256, which commits only if the target has the expected
// digest or, when none is given, is absent. Results are read back as text, mode bits, inode
// numbers and folder listings, the last to show that no staging file stays behind. Probes change
// the target right before or after the exchange, so that late changes happen at a fixed point; one
// test uses a real second thread instead. Mode texts, the hashing read, the write lock and the
// digest are tested on their own.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileModeText, AcceptsThreeOctalDigitsOrFourWithLeadingZero) {
  struct Case {
    std::optional<std::string> text;
    std::optional<mode_t> mode;
    bool valid;
  };
  // No text at all is valid and gives no mode, while an empty text is refused. A fourth digit in
  // front must be 0, so "4755" cannot bring in the set-user-ID bit. "788" fails because 8 is not
  // an octal digit.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {"644", 0644, true},
      {"0644", 0644, true},
      {"777", 0777, true},
      {"0755", 0755, true},
      {"000", 0, true},
      {"4755", {}, false},
      {"0o644", {}, false},
      {"64", {}, false},
      {"6444", {}, false},
      {"08a", {}, false},
      {"755 ", {}, false},
      {"", {}, false},
      {"+644", {}, false},
      {"788", {}, false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_file_mode(c.text);
    if (c.valid) {
      ASSERT_TRUE(parsed.has_value()) << c.text.value_or("null");
      // Both sides are optionals, so "000" has to give a mode of 0 and not an absent one.
      EXPECT_EQ(*parsed, c.mode) << c.text.value_or("null");
    } else {
      // The text is set in each invalid row, as the one row without text is valid.
      EXPECT_EQ(parsed.error(), kFileModeError) << *c.text;
    }
  }
}

class PlainWriteTest : public ProjectFilesTest {};

TEST_F(PlainWriteTest, WritesThroughAStagingNameOfItsOwnAndLeavesNoStagingFile) {
  const fs::path target = home() / "skills/SKILL.md";
  // The plain write does not create parent folders, so the test has to.
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(write_via_staging_rename(target, bytes_of("one"), std::nullopt).has_value());
  EXPECT_EQ(read_file(target), "one");
  EXPECT_EQ(permission_bits(target), 0644u);
  // The target exists now and is replaced. Its new mode comes from the argument, not from the 0644
  // it had.
  ASSERT_TRUE(write_via_staging_rename(target, bytes_of("two"), 0600).has_value());
  EXPECT_EQ(read_file(target), "two");
  EXPECT_EQ(permission_bits(target), 0600u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"SKILL.md"});
}

TEST_F(PlainWriteTest, TargetWithoutAFileNameIsRefused) {
  // Neither path ends in a name that a staging file could be renamed to: one ends in "..", the
  // other is the root folder.
  EXPECT_EQ(write_via_staging_rename(home() / "x/..", bytes_of("x"), std::nullopt).error(),
            "Target path must include a file name.");
  EXPECT_EQ(write_via_staging_rename("/", bytes_of("x"), std::nullopt).error(),
            "Target path must include a file name.");
}

TEST_F(PlainWriteTest, AFileOrLinkPlantedAtTheOldFixedStagingNameIsNeverWrittenThrough) {
  const fs::path dir = root() / "p";
  fs::create_directories(dir);
  const fs::path outside = home() / "outside.txt";
  const fs::path profile = home() / ".profile";
  write_file(profile, "keep me");
  const fs::path other = home() / "other";
  write_file(other, "linked twice");

  struct Case {
    const char* what;
    std::function<void(const fs::path& staging)> plant;
  };
  // Each row puts something at a.md.tmp that would do harm if the write opened that name: the
  // links would carry the new contents to a file outside the project folder, the hard link would
  // overwrite its other name, and the stale file could get mixed in.
  const Case cases[] = {
      {"dangling link pointing outside the root", [&](const fs::path& s) { fs::create_symlink(outside, s); }},
      {"link to an existing file", [&](const fs::path& s) { fs::create_symlink(profile, s); }},
      {"second hard link of another file", [&](const fs::path& s) { fs::create_hard_link(other, s); }},
      {"stale, partly written staging file", [&](const fs::path& s) { write_file(s, "half a fi"); }},
  };
  for (const Case& c : cases) {
    const fs::path target = dir / "a.md";
    c.plant(dir / "a.md.tmp");
    ASSERT_TRUE(write_via_staging_rename(target, bytes_of("new contents"), std::nullopt).has_value()) << c.what;
    EXPECT_EQ(read_file(target), "new contents") << c.what;
    // Had the planted link itself been renamed into place, the target would now be a link.
    EXPECT_FALSE(is_link(target)) << c.what;
    // The planted entry is still there, so the write neither used that name nor cleaned it up.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.md", "a.md.tmp"})) << c.what;
    // Removes the entry itself and not what it points to, and frees the name for the next case.
    fs::remove(dir / "a.md.tmp");
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(read_file(profile), "keep me");
  EXPECT_EQ(read_file(other), "linked twice");
}

TEST_F(PlainWriteTest, FailedRenameRemovesTheStagingFileAndKeepsTheTarget) {
  // A file cannot be renamed over a folder. The failure comes when the staging file already
  // exists, so the listing shows whether it was removed.
  fs::create_directories(home() / "d/target/inside");
  EXPECT_EQ(write_via_staging_rename(home() / "d/target", bytes_of("x"), std::nullopt).error(),
            "Is a directory (os error 21)");
  EXPECT_EQ(names_in(home() / "d"), std::vector<std::string>{"target"});
}

// The system's message comes back with no prefix, unlike a failed exchange in a conditional write,
// whose message says which step failed.
TEST_F(PlainWriteTest, StagingThatCannotBeCreatedIsABareSystemError) {
  EXPECT_EQ(write_via_staging_rename(home() / "missing-dir/a.md", bytes_of("x"), std::nullopt).error(),
            "No such file or directory (os error 2)");
}

class ConditionalWriteTest : public ProjectFilesTest {
 protected:
  ConditionalWriteTest() { fs::create_directories(dir()); }
  fs::path dir() const { return root() / "p"; }
  std::string target_text(std::string_view name = "AGENTS.md") const { return (dir() / name).string(); }

  // Without an expected digest the target must be absent; with one it must exist and match.
  // Defaults cover AGENTS.md, no probes and no mode.
  std::expected<WriteResult, std::string> write(std::string_view contents, std::optional<std::string> expected,
                                                std::string_view name = "AGENTS.md",
                                                const ConditionalWriteProbes& probes = {},
                                                std::optional<std::string> mode = std::nullopt) {
    const auto data = bytes_of(contents);
    // The mode comes before the digest here, but after it in this helper. Both are optional
    // strings, so swapping them would still compile.
    return write_if_sha256(kRootText, target_text(name), data, mode, expected, probes);
  }

  // Files in the project folder whose names mark them as conditional staging files.
  std::vector<std::string> staging_files() const {
    std::vector<std::string> out;
    for (const std::string& name : names_in(dir())) {
      // Matches a part of the name, as the tests do not rely on the rest of it.
      if (name.find(".vornix-conditional-") != std::string::npos) out.push_back(name);
    }
    return out;
  }
};

TEST_F(ConditionalWriteTest, MalformedDigestIsRefusedBeforeAnythingIsTouched) {
  const std::string upper(64, 'A');
  const std::string short_digest(63, 'a');
  // One fault per value: wrong case, one digit short, and a letter that is not hex.
  for (const std::string& bad : {upper, short_digest, std::string(64, 'g')}) {
    const auto result =
        write_if_sha256(kRootText, (home() / "absent-root/p/a.md").string(), bytes_of("x"), std::nullopt, bad);
    EXPECT_EQ(result.error(), "expected_sha256 must be a lowercase SHA-256 value or null.");
  }
  EXPECT_FALSE(fs::exists(home() / "absent-root"));
  // The digest is well formed here, so the bad mode is what gets reported; with both wrong, as in
  // the next check, the digest wins.
  EXPECT_EQ(write("x", sha256_hex(std::string_view("x")), "AGENTS.md", {}, "4755").error(), kFileModeError);
  EXPECT_EQ(write("x", upper, "AGENTS.md", {}, "4755").error(),
            "expected_sha256 must be a lowercase SHA-256 value or null.")
      << "the digest is checked first";
}

TEST_F(ConditionalWriteTest, ReplaceBranchPreconditionsLeaveNoStagingFile) {
  const std::string expected = sha256_hex(std::string_view("old"));
  // The target does not exist yet, and the message says "missing" in place of a digest.
  EXPECT_EQ(write("new", expected).error(), "FILE_PRECONDITION_FAILED: expected " + expected + ", found missing.");
  EXPECT_TRUE(staging_files().empty());

  write_file(dir() / "AGENTS.md", "customer edit");
  EXPECT_EQ(write("new", expected).error(), "FILE_PRECONDITION_FAILED: expected " + expected + ", found " +
                                                sha256_hex(std::string_view("customer edit")) + ".");
  EXPECT_EQ(read_file(dir() / "AGENTS.md"), "customer edit");
  EXPECT_TRUE(staging_files().empty());

  // The content matches the expected digest, so the refusal comes from the second hard link alone.
  write_file(dir() / "linked.md", "old");
  fs::create_hard_link(dir() / "linked.md", home() / "second-name");
  EXPECT_EQ(write("new", expected, "linked.md").error(),
            "Project file must be a non-symlink regular file with exactly one hard link.");
  EXPECT_EQ(read_file(dir() / "linked.md"), "old");
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(ConditionalWriteTest, ReplaceGivesANewInodeWithTheGivenOrDefaultMode) {
  write_file(dir() / "AGENTS.md", "old", 0600);
  // A different inode afterwards shows that a new file took over the name and the old one was not
  // overwritten in place.
  const ino_t before = inode_of(dir() / "AGENTS.md");
  const auto result = write("new", sha256_hex(std::string_view("old")));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->target_path, dir() / "AGENTS.md");
  EXPECT_EQ(result->size_bytes, 3u);
  EXPECT_EQ(read_file(dir() / "AGENTS.md"), "new");
  EXPECT_NE(inode_of(dir() / "AGENTS.md"), before);
  // The old file had 0600. Without a mode argument the new one gets 0644, so the earlier
  // permissions are not carried over.
  EXPECT_EQ(permission_bits(dir() / "AGENTS.md"), 0644u);
  // Each write has to name the digest of what the one before it left, here "new".
  ASSERT_TRUE(write("newer", sha256_hex(std::string_view("new")), "AGENTS.md", {}, "0750").has_value());
  EXPECT_EQ(permission_bits(dir() / "AGENTS.md"), 0750u);
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(ConditionalWriteTest, CreateBranchRequiresTheTargetToBeAbsent) {
  // The folders new and new/deeper do not exist and are created by the write.
  const auto created = write("fresh", std::nullopt, "new/deeper/file.md");
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(read_file(dir() / "new/deeper/file.md"), "fresh");
  EXPECT_EQ(write("fresh", std::nullopt, "new/deeper/file.md").error(),
            "FILE_PRECONDITION_FAILED: expected the target to be absent.")
      << "even when it holds exactly the new contents";
  // Following this link would find nothing and make the target look absent. It must be refused as
  // a link, or the file would be created at the place it points to.
  fs::create_symlink(home() / "nowhere", dir() / "dangling.md");
  EXPECT_EQ(write("x", std::nullopt, "dangling.md").error(), "Conditional project writes cannot traverse symlinks.");
  EXPECT_FALSE(fs::exists(home() / "nowhere"));
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(ConditionalWriteTest, ParentFolderLinkInsideTheRootIsRefusedByTheWalk) {
  fs::create_directories(root() / "q");
  // The link stays inside the root, so a check that the path is contained in the root would not
  // refuse it.
  fs::create_directory_symlink(root() / "q", dir() / "sub");
  EXPECT_EQ(write("x", std::nullopt, "sub/a.md").error(), "Conditional project writes cannot traverse symlinks.");
  EXPECT_EQ(names_in(root() / "q"), std::vector<std::string>{});
}

TEST_F(ConditionalWriteTest, ChangeBeforeTheExchangeIsUndoneAndTheCustomerFileKept) {
  write_file(dir() / "AGENTS.md", "base");
  ConditionalWriteProbes probes;
  // Runs after the digest of "base" has been accepted. The rename puts another file under the
  // target's name, so the exchange moves the customer's file to the staging name, and it has to be
  // swapped back.
  probes.before_exchange = [&] {
    write_file(dir() / "customer.tmp", "customer edit");
    fs::rename(dir() / "customer.tmp", dir() / "AGENTS.md");
  };
  EXPECT_EQ(write("ours", sha256_hex(std::string_view("base")), "AGENTS.md", probes).error(),
            "FILE_PRECONDITION_FAILED: the project file changed at commit time.");
  EXPECT_EQ(read_file(dir() / "AGENTS.md"), "customer edit");
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(ConditionalWriteTest, SecondChangeAfterTheExchangeLeavesBothFilesWhereTheyAre) {
  write_file(dir() / "AGENTS.md", "base");
  ConditionalWriteProbes probes;
  probes.before_exchange = [&] {
    write_file(dir() / "customer.tmp", "first edit");
    fs::rename(dir() / "customer.tmp", dir() / "AGENTS.md");
  };
  // By now the name holds "ours" and the staging name holds "first edit". This write changes the
  // target once more, so swapping back would take "second edit in place" off the name; both files
  // therefore stay where they are.
  probes.after_exchange = [&] { write_file(dir() / "AGENTS.md", "second edit in place"); };
  const auto result = write("ours", sha256_hex(std::string_view("base")), "AGENTS.md", probes);
  // Must hold before front() is used below, which needs at least one entry.
  ASSERT_EQ(staging_files().size(), 1u);
  const fs::path displaced = dir() / staging_files().front();
  // The message gives the full path of the displaced file, as its staging name could not be
  // guessed otherwise.
  EXPECT_EQ(result.error(),
            "FILE_PRECONDITION_FAILED: the project file changed at commit time; the external target was preserved "
            "and the displaced file remains at " +
                displaced.string() + ".");
  EXPECT_EQ(read_file(dir() / "AGENTS.md"), "second edit in place");
  EXPECT_EQ(read_file(displaced), "first edit");
}

TEST_F(ConditionalWriteTest, FailedExchangeLeavesTheTargetUntouchedAndRemovesTheStagingFile) {
  write_file(dir() / "AGENTS.md", "base");
  ConditionalWriteProbes probes;
  // The target's name disappears just before the exchange: the system refuses the swap.
  probes.before_exchange = [&] { fs::rename(dir() / "AGENTS.md", home() / "moved-away"); };
  EXPECT_EQ(write("ours", sha256_hex(std::string_view("base")), "AGENTS.md", probes).error(),
            "Atomic project-file exchange failed: No such file or directory (os error 2)");
  EXPECT_EQ(read_file(home() / "moved-away"), "base");
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(ConditionalWriteTest, ConcurrentRewritesNeverLoseTheCustomersBytes) {
  // Each round: our writer keeps replacing its own last contents while a customer thread
  // replaces the file once, at a random moment. Whatever the interleaving, the customer's
  // bytes must end in the target, and every failure must be one of the precondition texts.
  const std::regex expected_failure(
      "FILE_PRECONDITION_FAILED: (expected [0-9a-f]{64}, found [0-9a-f]{64}\\.|the project file changed at commit "
      "time\\.)");
  // Lies under the same root, so the edit can be renamed onto the target, but outside the project
  // folder that is searched for staging files.
  fs::create_directories(root() / "customer-side");
  int commit_time_catches = 0;
  for (int round = 0; round < 150; ++round) {
    const fs::path target = dir() / "AGENTS.md";
    write_file(target, "ours-0");
    const std::string customer_bytes = "customer edit " + std::to_string(round);
    std::atomic<bool> go{false};
    std::thread customer([&] {
      while (!go) std::this_thread::yield();
      // The delay differs from round to round but is the same in each run: 0 steps in round 0,
      // 1919 in round 1, 838 in round 2. The fence keeps the compiler from removing the empty
      // loop.
      for (int spin = (round * 7919) % 3000; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      const fs::path staged = root() / "customer-side/edit";
      write_file(staged, customer_bytes);
      fs::rename(staged, target);
    });
    go = true;
    std::string last = "ours-0";
    std::string failure;
    // Ends at the first refusal, which must come: once the customer's bytes are in place, the
    // digest of last no longer matches.
    for (int i = 1; failure.empty(); ++i) {
      const std::string next = "ours-" + std::to_string(i);
      const auto result = write(next, sha256_hex(std::string_view(last)));
      if (result) {
        // Moves on only after a successful write, since the next one has to name what the target
        // really holds.
        last = next;
      } else {
        failure = result.error();
      }
    }
    // The thread uses variables of this round by reference, so it has to end before they go out of
    // scope.
    customer.join();
    EXPECT_TRUE(std::regex_match(failure, expected_failure)) << failure;
    if (failure.find("commit time") != std::string::npos) ++commit_time_catches;
    EXPECT_EQ(read_file(target), customer_bytes) << "round " << round << ": " << failure;
    EXPECT_TRUE(staging_files().empty()) << "round " << round;
  }
  // Recorded but not checked, because timing decides whether a round hits the gap between check
  // and exchange.
  RecordProperty("commit_time_catches", commit_time_catches);
}

TEST_F(ConditionalWriteTest, ALinkToSshInsideTheRootNeverLetsAWriteThrough) {
  const fs::path ssh = home() / ".ssh";
  fs::create_directories(ssh);
  write_file(ssh / "authorized_keys", "ssh-ed25519 AAAA mine");
  fs::create_directory_symlink(ssh, dir() / "keys");
  fs::create_symlink(ssh / "authorized_keys", dir() / "keyfile");
  fs::create_directory_symlink(home(), dir() / "home");
  // The true digest of the file, so that a write with it cannot fail merely because the contents
  // differ.
  const std::string mine = sha256_hex(std::string_view("ssh-ed25519 AAAA mine"));
  // Covers a linked folder, a linked file and a link to the whole home folder. The last name does
  // not exist, so there the demand for an absent target would be met and only the link stands in
  // the way.
  for (const char* name : {"keys/authorized_keys", "keyfile", "home/.ssh/authorized_keys", "home/x"}) {
    EXPECT_FALSE(write("ssh-ed25519 BBBB attacker", mine, name).has_value()) << name;
    EXPECT_FALSE(write("ssh-ed25519 BBBB attacker", std::nullopt, name).has_value()) << name;
  }
  EXPECT_EQ(read_file(ssh / "authorized_keys"), "ssh-ed25519 AAAA mine");
  // No staging file may have been left behind the link either.
  EXPECT_EQ(names_in(ssh), std::vector<std::string>{"authorized_keys"});
  EXPECT_FALSE(fs::exists(home() / "x"));
}

TEST_F(ConditionalWriteTest, SafeReadRefusesLinksAndMultiplyLinkedFiles) {
  write_file(dir() / "plain.md", "text");
  fs::create_symlink(dir() / "plain.md", dir() / "link.md");
  write_file(dir() / "twice.md", "text");
  fs::create_hard_link(dir() / "twice.md", dir() / "twice-again.md");
  // The outer value tells success from failure, the inner one whether the file exists.
  EXPECT_EQ(**hash_project_file(kRootText, dir() / "plain.md"), sha256_hex(std::string_view("text")));
  // An absent file is a successful answer without a digest, not an error.
  EXPECT_FALSE(hash_project_file(kRootText, dir() / "absent.md")->has_value());
  EXPECT_EQ(hash_project_file(kRootText, dir() / "link.md").error(),
            "Conditional project writes cannot traverse symlinks.");
  EXPECT_EQ(hash_project_file(kRootText, dir() / "twice.md").error(),
            "Project file must be a non-symlink regular file with exactly one hard link.");
  // A folder gets the same message as a file with two names.
  fs::create_directories(dir() / "folder.md");
  EXPECT_EQ(hash_project_file(kRootText, dir() / "folder.md").error(),
            "Project file must be a non-symlink regular file with exactly one hard link.");
}

TEST(ProjectWriteLockTest, HolderEndingByAnExceptionMakesTheLockUnusable) {
  // A lock of its own, so making it unusable does not reach other tests.
  ProjectWriteLock lock;
  { EXPECT_TRUE(lock.acquire().has_value()); }
  EXPECT_TRUE(lock.acquire().has_value()) << "a normal release keeps the lock usable";
  try {
    // The guard is destroyed while the exception unwinds the stack; that sets this release apart
    // from the normal one above.
    auto guard = lock.acquire();
    throw std::runtime_error("write stopped half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.acquire().has_value());
}

// The known digests of the empty message and of "abc". Lower case matters because the conditional
// write refuses upper-case digests.
TEST(Sha256Text, IsLowerCaseHex) {
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vornix
