// The managed-file and project-file commands through the real dispatcher and the
// vornix-bridge tool.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.hpp"
#include "engine/atomic_write.hpp"
#include "support/bridge_process.hpp"
#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Each test prepares real files in the fixture's home, sends a command with call(), then checks
// both the answer and the disk. The disk is read directly, not through a second command, so a
// command that answers well but does the wrong thing still fails its test.
class FileCommandsTest : public test::ProjectFilesTest {
 protected:
  // The key is a parameter because commands name their path differently: project_fs_exists takes
  // "path", while project_fs_ensure_dir takes "dirPath".
  Json project(std::string_view key, const std::string& value) const {
    return Json{{"projectsRoot", kRootText}, {std::string(key), value}};
  }
  // The expanded root as text. Tests build target paths from it and compare it with paths in
  // answers and error messages, so it must match the commands' own spelling exactly, without a
  // trailing slash.
  std::string R() const { return root().string(); }
};

TEST_F(FileCommandsTest, ManagedReadsAnswerNullForAbsentFilesAndSystemErrorsOtherwise) {
  fs::create_directories(home() / "folder");
  // The bytes ff and fe cannot occur in UTF-8, so this file opens and reads normally and can fail
  // only at the decoding step.
  write_file(home() / "bad.txt", "\xff\xfe");
  write_file(home() / "good.txt", "héllo");
  fs::create_symlink(home() / "good.txt", home() / "link.txt");
  struct Case {
    const char* command;
    const char* path;
    Json expected;  // a string starting with "!" is the expected error text
  };
  // A nullptr row expects JSON null, which keeps "not there" distinct from an error. The
  // fs_is_writable rows show that a folder still to be made counts as writable, while an existing
  // regular file does not.
  const Case cases[] = {
      {"fs_read_text", "~/absent", nullptr},
      {"fs_read_text", "~/folder", "!Is a directory (os error 21)"},
      {"fs_read_text", "~/bad.txt", "!stream did not contain valid UTF-8"},
      {"fs_read_text", "~/link.txt", "héllo"},
      {"fs_sha256", "~/absent", nullptr},
      {"fs_sha256", "~/folder", "!Is a directory (os error 21)"},
      {"fs_sha256", "~/good.txt", sha256_hex(std::string_view("héllo"))},
      {"fs_exists", "~/link.txt", true},
      {"fs_exists", "~/absent", false},
      {"fs_remove", "~/absent", nullptr},
      {"fs_remove", "~/folder", "!Is a directory (os error 21)"},
      {"fs_is_writable", "~/folder/not/yet", true},
      {"fs_is_writable", "~/good.txt", false},
  };
  for (const Case& c : cases) {
    // The path is sent under both names so that one table can serve commands that read either key;
    // the surplus key must not make a command fail.
    const auto result = call(c.command, {{"path", c.path}, {"dirPath", c.path}});
    // is_string() has to come first, because get<std::string>() fails on the null and boolean
    // rows. For an error row, substr(1) drops the marker: "!Is a directory (os error 21)" is
    // compared as "Is a directory (os error 21)".
    if (c.expected.is_string() && c.expected.get<std::string>().starts_with("!")) {
      ASSERT_FALSE(result.has_value()) << c.command << " " << c.path;
      EXPECT_EQ(result.error(), c.expected.get<std::string>().substr(1)) << c.command << " " << c.path;
    } else {
      ASSERT_TRUE(result.has_value()) << c.command << " " << c.path << ": " << result.error();
      EXPECT_EQ(*result, c.expected) << c.command << " " << c.path;
    }
  }
  // The link's target does not exist. fs_exists follows the link and so answers false, yet
  // fs_remove must still find the link and delete it.
  fs::create_symlink(home() / "nowhere", home() / "dangling");
  EXPECT_EQ(*call("fs_exists", {{"path", "~/dangling"}}), false);
  EXPECT_EQ(*call("fs_remove", {{"path", "~/dangling"}}), nullptr);
  // symlink_status looks at the link itself. A plain fs::exists on the path would be false for a
  // dangling link even if it were still there, and the check would prove nothing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "dangling"))) << "fs_remove removes the link itself";
}

TEST_F(FileCommandsTest, ManagedWriteCreatesFoldersAndAppliesTheMode) {
  // None of the folders x and x/y exist yet, so the write has to make them. The contents are nine
  // visible characters and a newline, hence the size of 10 below.
  const auto result = call(
      "fs_atomic_write", {{"targetPath", "~/x/y/z.md"}, {"contents", bytes_json("#!/bin/sh\n")}, {"fileMode", "0755"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["targetPath"], (home() / "x/y/z.md").string());
  EXPECT_EQ((*result)["sizeBytes"], 10);
  EXPECT_EQ(permission_bits(home() / "x/y/z.md"), 0755u);
  EXPECT_EQ(permission_bits(home() / "x/y"), 0755u);

  // The trailing space makes the mode text invalid. The mode must be checked before any folder is
  // made, which the absence of "w" confirms afterwards.
  EXPECT_EQ(call("fs_atomic_write", {{"targetPath", "~/w/z.md"}, {"contents", bytes_json("x")}, {"fileMode", "755 "}})
                .error(),
            kFileModeError);
  EXPECT_FALSE(fs::exists(home() / "w"));
}

TEST_F(FileCommandsTest, WritesAndFoldersFollowTheUmask) {
  // With this mask, ordinary creation gives 0777 & ~027 = 0750 for folders and 0666 & ~027 = 0640
  // for files. The writes below pass no fileMode, so those are the values to expect.
  test::ScopedUmask strict(027);
  ASSERT_TRUE(call("fs_ensure_dir", {{"dirPath", "~/made/deep"}}).has_value());
  EXPECT_EQ(permission_bits(home() / "made/deep"), 0750u);
  ASSERT_TRUE(call("fs_atomic_write", {{"targetPath", "~/made/f"}, {"contents", bytes_json("x")}}).has_value());
  EXPECT_EQ(permission_bits(home() / "made/f"), 0640u);
  // No hash is passed, and the conditional write still succeeds because the target is not there
  // yet. It also makes the folder p, which must follow the umask as well.
  ASSERT_TRUE(call("project_fs_atomic_write_if_sha256",
                   {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/c.md"}, {"contents", bytes_json("x")}})
                  .has_value());
  EXPECT_EQ(permission_bits(root() / "p"), 0750u);
  EXPECT_EQ(permission_bits(root() / "p/c.md"), 0640u);
}

TEST_F(FileCommandsTest, ManagedWriteNeverFollowsALinkPlantedAtTheOldStagingName) {
  fs::create_directories(home() / "skills");
  // elsewhere.md does not exist. Opening SKILL.md.tmp for creation would follow the link and
  // create it, so its absence later shows that the write did not go through this name.
  fs::create_symlink(home() / "elsewhere.md", home() / "skills/SKILL.md.tmp");
  ASSERT_TRUE(call("fs_atomic_write", {{"targetPath", "~/skills/SKILL.md"}, {"contents", bytes_json("skill")}}));
  EXPECT_EQ(read_file(home() / "skills/SKILL.md"), "skill");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "elsewhere.md")));
  // The exact list proves two things: the planted link is still there, and the write's own staging
  // file is gone.
  EXPECT_EQ(names_in(home() / "skills"), (std::vector<std::string>{"SKILL.md", "SKILL.md.tmp"}));
}

TEST_F(FileCommandsTest, ProjectCommandsApplyThePathRulesFirst) {
  fs::create_directories(root() / "p");
  const std::string outside = "Project path is outside the configured projects root " + R() + ": /etc/hosts";
  EXPECT_EQ(call("project_fs_exists", project("path", "/etc/hosts")).error(), outside);
  // For a path outside the root this command answers false, where project_fs_exists above answers
  // with an error. Callers can therefore use it as a plain yes-or-no question.
  EXPECT_EQ(*call("project_fs_is_writable", project("dirPath", "/etc")), false);
  EXPECT_EQ(*call("project_fs_is_writable", project("dirPath", R() + "/p/new")), true);
  EXPECT_EQ(*call("project_fs_exists", project("path", R() + "/p")), true);
  EXPECT_EQ(*call("project_fs_exists", project("path", R() + "/p/absent")), false);
  // The root itself is refused because the path must lie strictly below it. The "~" form shows
  // that the path is expanded before the comparison, and the next check shows that nothing was
  // created.
  EXPECT_EQ(call("project_fs_ensure_dir", project("dirPath", "~/VornixProjects")).error(),
            "Project path must be a strict child of the configured projects root: " + R());
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"p"});
  ASSERT_TRUE(call("project_fs_ensure_dir", project("dirPath", R() + "/p/a/b")).has_value());
  EXPECT_TRUE(fs::is_directory(root() / "p/a/b"));
  // Resolving expands "~" and drops the trailing slash, so the result equals R() character for
  // character.
  EXPECT_EQ(*call("project_fs_resolve_root", {{"projectsRoot", "~/VornixProjects/"}}), R());
}

// In a fresh home the projects root does not exist yet: the first folder or plain write of
// a project makes it. (A conditional write needs the root to be there already.)
TEST_F(FileCommandsTest, CreatingCommandsMakeAMissingProjectsRoot) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"project_fs_ensure_dir", project("dirPath", R() + "/p/a")},
      {"project_fs_atomic_write",
       {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/AGENTS.md"}, {"contents", bytes_json("x")}}},
  };
  for (const auto& [command, args] : calls) {
    // The root is deleted before each command; otherwise the second would find the root that the
    // first had made.
    fs::remove_all(root());
    const auto made = call(command, args);
    ASSERT_TRUE(made.has_value()) << command << ": " << made.error();
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"p"}) << command;
  }
  fs::remove_all(root());
  EXPECT_EQ(*call("project_fs_exists", project("path", R() + "/p")), false) << "a read makes nothing";
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(FileCommandsTest, ProjectReadsRefuseLinksHardLinksAndInvalidText) {
  fs::create_directories(root() / "p");
  write_file(root() / "p/real.md", "real");
  // The link stays inside the root and leads to a readable file, so a refusal can only be due to
  // its being a link.
  fs::create_symlink(root() / "p/real.md", root() / "p/link.md");
  write_file(root() / "p/twice.md", "twice");
  // The extra name raises the file's link count to 2, and the reader is expected to refuse
  // twice.md for that alone.
  fs::create_hard_link(root() / "p/twice.md", root() / "p/twice2.md");
  // The byte c3 opens a two-byte UTF-8 sequence, so the text stops in the middle of a character.
  write_file(root() / "p/bad.md", "ok\xc3");
  struct Case {
    const char* command;
    const char* name;
    Json expected;
  };
  const Case cases[] = {
      {"project_fs_read_text", "real.md", "real"},
      {"project_fs_read_text", "absent.md", nullptr},
      {"project_fs_read_text", "link.md", "!Conditional project writes cannot traverse symlinks."},
      {"project_fs_read_text", "twice.md",
       "!Project file must be a non-symlink regular file with exactly one hard link."},
      {"project_fs_read_text", "bad.md",
       "!Could not read the project file as UTF-8: stream did not contain valid UTF-8"},
      {"project_fs_sha256", "real.md", sha256_hex(std::string_view("real"))},
      {"project_fs_sha256", "absent.md", nullptr},
      {"project_fs_sha256", "link.md", "!Conditional project writes cannot traverse symlinks."},
  };
  for (const Case& c : cases) {
    const auto result = call(c.command, project("path", R() + "/p/" + c.name));
    if (c.expected.is_string() && c.expected.get<std::string>().starts_with("!")) {
      ASSERT_FALSE(result.has_value()) << c.command << " " << c.name;
      EXPECT_EQ(result.error(), c.expected.get<std::string>().substr(1)) << c.command << " " << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.command << " " << c.name << ": " << result.error();
      EXPECT_EQ(*result, c.expected) << c.command << " " << c.name;
    }
  }
  // A missing root is an error here, whereas a missing file under an existing root gives null in
  // the table above.
  EXPECT_EQ(call("project_fs_sha256", {{"projectsRoot", "~/NoRoot"}, {"path", "~/NoRoot/p/a.md"}}).error(),
            "Could not inspect the projects root: No such file or directory (os error 2)");
}

TEST_F(FileCommandsTest, ProjectWriteReportsTheNormalizedTargetAndFollowsOnlyLinksInsideTheRoot) {
  // The target contains "/./" and "//". The answer must carry the cleaned path p/sub/a.md, not the
  // text that was sent.
  const auto result =
      call("project_fs_atomic_write",
           {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/./sub//a.md"}, {"contents", bytes_json("a")}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["targetPath"], R() + "/p/sub/a.md");
  EXPECT_EQ(read_file(root() / "p/sub/a.md"), "a");

  fs::create_directories(root() / "q");
  fs::create_directory_symlink(root() / "q", root() / "p/toq");
  ASSERT_TRUE(call("project_fs_atomic_write",
                   {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/toq/b.md"}, {"contents", bytes_json("b")}}));
  EXPECT_EQ(read_file(root() / "q/b.md"), "b") << "a link whose destination is inside the root is followed";
  EXPECT_EQ(call("project_fs_atomic_write",
                 {{"projectsRoot", kRootText}, {"targetPath", R() + "/top.md"}, {"contents", bytes_json("x")}})
                .error(),
            "Project path must be a strict child of the configured projects root: " + R())
      << "a file directly in the root has the root as its parent";
}

TEST_F(FileCommandsTest, PlantedLinksToSshOrOutsideNeverLetAProjectWriteThrough) {
  const fs::path ssh = home() / ".ssh";
  fs::create_directories(ssh);
  write_file(ssh / "authorized_keys", "mine");
  fs::create_directories(root() / "p");
  // The two links test different depths: "keys" leads straight to the .ssh folder, while "up"
  // leads to the home, from where .ssh is reached through an ordinary path component.
  fs::create_directory_symlink(ssh, root() / "p/keys");
  fs::create_directory_symlink(home(), root() / "p/up");
  fs::create_symlink(home() / "outside.md", root() / "p/a.md.tmp");
  for (const char* target : {"keys/authorized_keys", "up/.ssh/authorized_keys", "up/x.md"}) {
    for (const char* command : {"project_fs_atomic_write", "project_fs_atomic_write_if_sha256"}) {
      const auto result = call(
          command,
          {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/" + target}, {"contents", bytes_json("attacker")}});
      EXPECT_FALSE(result.has_value()) << command << " " << target;
    }
    // With "/d" appended the target becomes a folder name on the way, so "up/x.md/d" would create
    // a folder x.md in the home. The x.md check after the loop covers this as well as the file
    // writes.
    EXPECT_FALSE(call("project_fs_ensure_dir", project("dirPath", R() + "/p/" + target + "/d")).has_value());
  }
  EXPECT_EQ(read_file(ssh / "authorized_keys"), "mine");
  // An exact list also rules out a staging file left beside the keys.
  EXPECT_EQ(names_in(ssh), std::vector<std::string>{"authorized_keys"});
  EXPECT_FALSE(fs::exists(home() / "x.md"));

  // The fixed staging name earlier versions used for a.md is a dangling link that leads out of
  // the root; the write stages under a name of its own and leaves the link alone.
  ASSERT_TRUE(call("project_fs_atomic_write",
                   {{"projectsRoot", kRootText}, {"targetPath", R() + "/p/a.md"}, {"contents", bytes_json("safe")}}));
  EXPECT_EQ(read_file(root() / "p/a.md"), "safe");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "outside.md")));
  EXPECT_TRUE(is_link(root() / "p/a.md.tmp"));
}

TEST_F(FileCommandsTest, ProjectRemoveIsNotACommand) {
  // The file is absent on purpose. fs_remove answers null for an absent file, so a project command
  // working the same way would succeed here.
  EXPECT_FALSE(call("project_fs_remove", project("path", R() + "/p/a.md")).has_value());
}

TEST_F(FileCommandsTest, BridgeToolRefusesAControlFolderTarget) {
  // The .git/config file does not exist, yet the tool must report an error and not false: the path
  // rule comes before the lookup.
  const auto run =
      test::run_bridge("project_fs_exists",
                       R"({"projectsRoot":"~/VornixProjects","path":"~/VornixProjects/p/.git/config"})", child_env());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Project path enters a protected control directory.\n");
}

TEST_F(FileCommandsTest, BridgeToolWritesBytesGivenAsANumberArray) {
  // The bytes are a NUL, one that is invalid in UTF-8, and a newline, so any handling of the
  // contents as text would change or cut them.
  const auto run = test::run_bridge(
      "project_fs_atomic_write_if_sha256",
      R"({"projectsRoot":"~/VornixProjects","targetPath":"~/VornixProjects/p/AGENTS.md","contents":[0,255,10]})",
      child_env());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), (Json{{"targetPath", R() + "/p/AGENTS.md"}, {"sizeBytes", 3}}));
  // The length is given explicitly because the string constructor would otherwise stop at the
  // leading NUL and yield an empty string.
  EXPECT_EQ(read_file(root() / "p/AGENTS.md"), std::string("\0\xff\n", 3));
}

}  // namespace
}  // namespace vornix
