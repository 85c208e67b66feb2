// The rules that keep project work inside the projects root: home expansion, normalization,
// containment through links, control folders, Windows-safe names, the strict walk and the
// link-safe write probe.
#include "engine/path_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::ProjectFilesTest;

// Checks the path rules from the bottom up: expanding and normalizing text, resolving links in the
// part that exists, refusing control folders and Windows-unsafe names, then the checks on a
// projects root and on targets below it. Two rules treat links differently: target resolution
// follows a link and judges where it ends, while the strict walk refuses a link on the way. The
// write probe tries a real write and must leave nothing behind. Where an input breaks several
// rules, the expected message fixes which one is reported, so reordering the checks shows up here.
class PathPolicyTest : public ProjectFilesTest {
 protected:
  // Replaces "H" at the start of a case text, and every "H/" in it, with the temporary home.
  std::string at_home(std::string_view text) const {
    std::string out(text);
    // A lone "H" has no slash after it, so the loop below would not find it.
    if (out == "H") return home().string();
    // Each search resumes just past the inserted home, so an "H/" inside the home path itself is
    // not replaced again. With a home of /tmp/t, "H/x" becomes "/tmp/t/x" and the search goes on
    // from index 6.
    for (std::size_t at = out.find("H/"); at != std::string::npos; at = out.find("H/", at + home().string().size())) {
      out.replace(at, 1, home().string());
    }
    return out;
  }

  // `expected` is "H…" for a path below the temporary home, otherwise the error text.
  void expect_path_or_error(const PathResult& result, std::string_view expected, std::string_view label) const {
    // This works because the expected error texts start with another letter; a message beginning
    // with "H" would be taken for a path.
    if (expected.starts_with("H")) {
      // A failed ASSERT leaves this helper only, so the calling test goes on to its next case.
      ASSERT_TRUE(result.has_value()) << label << ": " << result.error();
      EXPECT_EQ(result->native(), at_home(expected)) << label;
    } else {
      ASSERT_FALSE(result.has_value()) << label;
      // Error texts can name paths too, so "H/" is expanded in them as well.
      EXPECT_EQ(result.error(), at_home(expected)) << label;
    }
  }
};

TEST_F(PathPolicyTest, HomeExpansionOnlyForTildeAloneOrTildeSlash) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // "~//etc" gives "/etc" because what follows "~/" is itself absolute, and joining an absolute
  // path onto the home replaces it. "~user/x" stays as it is: other users' homes are not looked
  // up.
  const Case cases[] = {
      {"~", "H"},     {"~/x", "H/x"},   {"~\\x", "H/x"},    {"~/", "H/"}, {"~user/x", "~user/x"},
      {"x/~", "x/~"}, {"/abs", "/abs"}, {"~//etc", "/etc"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_home(c.input).native(), at_home(c.expected)) << c.input;
}

// Removes one source at a time to show the order in which they are consulted.
TEST_F(PathPolicyTest, HomeFallsBackToUserProfileThenDriveAndPath) {
  env_.unset("HOME");
  env_.set("USERPROFILE", "/profile");
  EXPECT_EQ(expand_home("~/x").native(), "/profile/x");
  env_.unset("USERPROFILE");
  env_.set("HOMEDRIVE", "/drive");
  // A drive without its path is not used as a home, and the text stays unexpanded.
  EXPECT_EQ(expand_home("~/x").native(), "~/x") << "HOMEPATH missing";
  env_.set("HOMEPATH", "/users/me");
  // The two values are put together as text. Joining them as paths would drop "/drive", since
  // "/users/me" is absolute.
  EXPECT_EQ(expand_home("~/x").native(), "/drive/users/me/x");
  env_.unset("HOMEDRIVE");
  env_.unset("HOMEPATH");
  EXPECT_EQ(expand_home("~/x").native(), "~/x");
  // With no home the tilde stays in place, the target is therefore relative, and it is refused as
  // such.
  EXPECT_EQ(resolve_project_target("/r", "~/x").error(), "Project target must resolve to an absolute path.");
}

TEST(PathNormalization, RemovesDotsAndParentsWithoutTouchingTheDisk) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A parent step with nothing left to remove is dropped: "/a/../../b" loses "a", then stays at
  // the root and gives "/b". The same holds for relative input, so "a/../.." becomes empty, where
  // std::filesystem's own normalization would keep "..".
  const Case cases[] = {
      {"/a/./b//c/", "/a/b/c"},
      {"/a/../../b", "/b"},
      {"/..", "/"},
      {"a/../..", ""},
      {"./a", "a"},
      {"/", "/"},
      {"//a", "/a"},
      {"a/b/..", "a"},
      {"/a/b/../c/./d", "/a/c/d"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_lexically(c.input).native(), c.expected) << c.input;
}

// Links are followed only in the part of the path that exists; the remaining names are added
// unchanged.
TEST_F(PathPolicyTest, ResolutionKeepsMissingNamesAndDanglingLinksAsPlainNames) {
  fs::create_directories(home() / "real/dir");
  fs::create_directory_symlink(home() / "real", home() / "via");
  fs::create_symlink(home() / "nowhere", home() / "dangling");
  // "via" resolves to "real" and "dir" exists there, while "new/deeper" does not and is appended
  // as written.
  EXPECT_EQ(resolve_existing_prefix(home() / "via/dir/new/deeper")->native(), home().string() + "/real/dir/new/deeper");
  // The link's target is missing, so the path keeps the link's own name instead of pointing at
  // "nowhere".
  EXPECT_EQ(resolve_existing_prefix(home() / "dangling/x")->native(), home().string() + "/dangling/x");
  EXPECT_EQ(resolve_existing_prefix(home() / "via/../real/./dir")->native(), home().string() + "/real/dir");
  // Nothing of this path exists and it has no root to fall back on, so there is no prefix to
  // resolve.
  EXPECT_FALSE(resolve_existing_prefix("relative-missing-name").has_value());
}

TEST(ProtectedComponents, OnlyExactControlNamesInAnyCase) {
  struct Case {
    const char* path;
    bool protected_;
  };
  // A component must match as a whole: ".GIT" counts in spite of its case, but ".github", "x.git"
  // and ".codex-old" only contain a control name. A match anywhere in the path is enough.
  const Case cases[] = {
      {"/r/.git/x", true},     {"/r/.GIT", true},   {"/r/p/.Ssh/k", true},    {"/r/.codex", true},
      {"/r/.github/x", false}, {"/r/x.git", false}, {"/r/.codex-old", false}, {"/r/git", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_protected_control_component(c.path), c.protected_) << c.path;
}

TEST(WindowsSafeNames, RefusesReservedDevicesAndCharactersWindowsCannotHold) {
  struct Case {
    std::string relative;
    const char* error;  // nullptr: accepted
  };
  // Device names are compared without case and without their extension, so "con.txt" is refused,
  // while "CONSOLE", "LPT10" and "com1x" merely begin like one. The NUL case passes a length of 5
  // because a plain literal would end at the NUL.
  const Case cases[] = {
      {"p/a:b", "Project path contains a Windows-unsafe component: a:b"},
      {"p/CON", "Project path contains a Windows-unsafe component: CON"},
      {"p/con.txt", "Project path contains a Windows-unsafe component: con.txt"},
      {"p/Lpt3.md", "Project path contains a Windows-unsafe component: Lpt3.md"},
      {"p/x.", "Project path contains a Windows-unsafe component: x."},
      {"p/x ", "Project path contains a Windows-unsafe component: x "},
      {"p/a|b", "Project path contains a Windows-unsafe component: a|b"},
      {"p/a\tb", "Project path contains a Windows-unsafe component: a\tb"},
      {"p/a\\b", "Project path contains a Windows-unsafe component: a\\b"},
      {"p/q?", "Project path contains a Windows-unsafe component: q?"},
      {"p/clock$.log", "Project path contains a Windows-unsafe component: clock$.log"},
      {"p/aux. .", "Project path contains a Windows-unsafe component: aux. ."},
      {std::string("p/a\0b", 5), nullptr},  // replaced below: NUL is a character below U+0020
      {"p/COM0", nullptr},
      {"p/CONSOLE", nullptr},
      {"p/LPT10", nullptr},
      {"p/LPT", nullptr},
      {"p/com1x", nullptr},
      {"p/notes.md", nullptr},
      {"../x", nullptr},
      {"../x:y", "Project path contains an unsafe relative component."},
  };
  for (const Case& c : cases) {
    const auto result = check_windows_safe_components(c.relative);
    // Caught before the nullptr branch, since for this case nullptr does not mean accepted.
    // Dropping the first two characters, "p/", leaves the component with its NUL as the message
    // should name it.
    if (c.relative.find('\0') != std::string::npos) {
      EXPECT_EQ(result.error(), "Project path contains a Windows-unsafe component: " + c.relative.substr(2));
    } else if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.relative << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.relative;
    }
  }
}

// Validation works on the text of the setting; none of these folders has to exist.
TEST_F(PathPolicyTest, ProjectsRootValidationInOrder) {
  struct Case {
    const char* root;
    const char* expected;  // "H…" for a path, otherwise the error text
  };
  // White space is refused here only at the ends, so "~/Vornix Projects" passes; resolving the
  // root, tested next, refuses it. The empty text falls under the absolute-path rule.
  const Case cases[] = {
      {" ~/VornixProjects", "Workflow projects directory cannot have leading or trailing whitespace."},
      {"~/VornixProjects\n", "Workflow projects directory cannot have leading or trailing whitespace."},
      {"projects", "Workflow projects directory must resolve to an absolute path."},
      {"", "Workflow projects directory must resolve to an absolute path."},
      {"~/.codex/projects", "Workflow projects directory cannot be a Git, SSH, or Codex control directory."},
      {"~/Code/.GIT", "Workflow projects directory cannot be a Git, SSH, or Codex control directory."},
      {"~", "H"},
      {"~/Vornix Projects", "H/Vornix Projects"},
      {"~/a/../VornixProjects/.", "H/VornixProjects"},
  };
  for (const Case& c : cases) expect_path_or_error(validate_projects_root(c.root), c.expected, c.root);
}

TEST_F(PathPolicyTest, ProjectsRootResolutionRefusesWhiteSpaceControlFoldersAndUnwritablePlaces) {
  test::write_file(home() / "plain-file", "x");
  fs::create_directories(home() / "elsewhere/.git");
  // The link's own name is harmless; only following it reveals the control folder.
  fs::create_directory_symlink(home() / "elsewhere/.git", home() / "looks-fine");
  struct Case {
    const char* root;
    const char* expected;
  };
  // "~/not/yet/there" passes although nothing of it exists, because the nearest existing folder
  // can be written. Below a plain file that is impossible, and the message names the expanded
  // path.
  const Case cases[] = {
      {"~/Vornix Projects", "Workflow projects directory cannot contain whitespace."},
      {"~/VornixProjects", "H/VornixProjects"},
      {"~/not/yet/there", "H/not/yet/there"},
      {"~/looks-fine/x", "Workflow projects directory cannot be a Git, SSH, or Codex control directory."},
      {"~/plain-file/sub", "Workflow projects directory is not writable: H/plain-file/sub"},
      {" ~/VornixProjects", "Workflow projects directory cannot have leading or trailing whitespace."},
  };
  for (const Case& c : cases) expect_path_or_error(resolve_projects_root(c.root), c.expected, c.root);
  EXPECT_FALSE(fs::exists(home() / "not")) << "resolving a root creates nothing";
}

TEST_F(PathPolicyTest, ProjectsRootWithWhiteSpaceAboveItIsRefused) {
  fs::create_directories(home() / "my home/VornixProjects");
  // The setting itself has no white space, so the refusal shows that the check covers the expanded
  // path, home included.
  env_.set("HOME", (home() / "my home").string());
  EXPECT_EQ(resolve_projects_root("~/VornixProjects").error(),
            "Workflow projects directory cannot contain whitespace.");
}

TEST_F(PathPolicyTest, ProjectTargetsMustBeStrictUnprotectedChildrenOfTheRoot) {
  fs::create_directories(root() / "p/.git");
  fs::create_directories(home() / ".ssh");
  // Three links inside the project: one leads outside the root, one to a control folder within it,
  // and one to a control folder outside it.
  fs::create_directory_symlink("/tmp", root() / "p/out");
  fs::create_directory_symlink(root() / "p/.git", root() / "p/link");
  fs::create_directory_symlink(home() / ".ssh", root() / "p/keys");
  const std::string R = root().string();
  struct Case {
    std::string target;
    std::string expected;  // starts with "/" for an effective target
  };
  // "/p/.git/../x" is refused although it normalizes to "/p/x", so control names are looked for
  // before parent steps are removed. "/a/../../etc/passwd" climbs past the root into the home,
  // hence the path in its message. "/p/keys" breaks two rules and is reported as outside the root.
  const Case cases[] = {
      {"~/VornixProjects", "Project path must be a strict child of the configured projects root: " + R},
      {R + "/.", "Project path must be a strict child of the configured projects root: " + R},
      {R + "/x/..", "Project path must be a strict child of the configured projects root: " + R},
      {R + "/a/../../etc/passwd",
       "Project path is outside the configured projects root " + R + ": " + home().string() + "/etc/passwd"},
      {R + "/p/.git/config", "Project path enters a protected control directory."},
      {R + "/p/.SSH", "Project path enters a protected control directory."},
      {R + "/p/.git/../x", "Project path enters a protected control directory."},
      {R + "/p/.github/x", R + "/p/.github/x"},
      {R + "/p/out/f", "Project path is outside the configured projects root " + R + ": /tmp/f"},
      {R + "/p/link/x", "Project path enters a protected control directory."},
      {R + "/p/keys/authorized_keys",
       "Project path is outside the configured projects root " + R + ": " + home().string() + "/.ssh/authorized_keys"},
      {R + "/p/con.txt", "Project path contains a Windows-unsafe component: con.txt"},
      {R + std::string("/p/a\0b", 6), "Project path contains a Windows-unsafe component: " + std::string("a\0b", 3)},
      {" " + R + "/p/x", "Project target cannot have leading or trailing whitespace."},
      {"p/x", "Project target must resolve to an absolute path."},
      {"", "Project target must resolve to an absolute path."},
      {"~/VornixProjects/p//q/./r.md", R + "/p/q/r.md"},
      {"~/VornixProjects/p/x/../y", R + "/p/y"},
  };
  for (const Case& c : cases) {
    const auto result = resolve_project_target(kRootText, c.target);
    // Effective targets are absolute and error texts start with a letter, so the first character
    // tells them apart.
    if (c.expected.starts_with("/")) {
      ASSERT_TRUE(result.has_value()) << c.target << ": " << result.error();
      EXPECT_EQ(result->native(), c.expected) << c.target;
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.target;
    }
  }
  // The target is valid here, so the message can only come from the root.
  EXPECT_EQ(resolve_project_target("projects", R + "/p/x").error(),
            "Workflow projects directory must resolve to an absolute path.");
}

// Root and target are both written through the same alias, and the target still counts as outside.
// A projects root therefore has to be given by its real path.
TEST_F(PathPolicyTest, RootReachedThroughALinkContainsNoTarget) {
  fs::create_directory_symlink(root(), home() / "alias");
  EXPECT_TRUE(resolve_project_target("~/alias", "~/alias/p/x")
                  .error()
                  .starts_with("Project path is outside the configured projects root "));
}

TEST_F(PathPolicyTest, StrictWalkRefusesAnyLinkOnTheWay) {
  fs::create_directories(root() / "p/real");
  fs::create_directory_symlink(root() / "p/real", root() / "p/linked");
  fs::create_symlink(root() / "p/nowhere", root() / "p/dangling.md");
  // This one links to the root itself, to check that the root is held to the same rule as the
  // folders below it.
  fs::create_directory_symlink(root(), home() / "root-link");
  const std::string R = root().string();
  struct Case {
    std::string root_text;
    std::string path;
    const char* expected;  // nullptr: the walk passes
  };
  // Missing names pass, because there is nothing there that could be a link. A dangling link is an
  // entry of its own and is refused even as the last component. An absent root, unlike an absent
  // target, is an error.
  const Case cases[] = {
      {kRootText, R + "/p/real/a.md", nullptr},
      {kRootText, R + "/p/missing/deeper/a.md", nullptr},
      {kRootText, R + "/p/linked/a.md", "Conditional project writes cannot traverse symlinks."},
      {kRootText, R + "/p/dangling.md", "Conditional project writes cannot traverse symlinks."},
      {kRootText, home().string() + "/elsewhere", "Project target escaped the configured projects root."},
      {"~/root-link", home().string() + "/root-link/p/a.md", "Workflow projects root must be a non-symlink directory."},
      {"~/absent-root", home().string() + "/absent-root/p/a.md",
       "Could not inspect the projects root: No such file or directory (os error 2)"},
      {" ~/x", R + "/p", "Workflow projects directory cannot have leading or trailing whitespace."},
  };
  for (const Case& c : cases) {
    const auto result = check_symlink_free_walk(c.root_text, c.path);
    if (c.expected == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.path << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.path;
    }
  }
  // The link is acceptable to the containment rule, only the walk refuses it.
  EXPECT_TRUE(resolve_project_target(kRootText, R + "/p/linked/a.md").has_value());
}

// A missing name ends the walk quietly, but looking below a plain file fails with a different
// system error, which has to be reported.
TEST_F(PathPolicyTest, WalkReportsFailuresOtherThanMissing) {
  test::write_file(root() / "p/file", "x");
  EXPECT_EQ(check_symlink_free_walk(kRootText, root() / "p/file/below").error(),
            "Could not inspect the project target: Not a directory (os error 20)");
}

TEST_F(PathPolicyTest, WriteProbeAnswersForTheDeepestExistingFolder) {
  test::write_file(home() / "file", "x");
  EXPECT_TRUE(probe_writable(root()));
  // None of these folders exist, so the probe climbs to the root and tries there.
  EXPECT_TRUE(probe_writable(root() / "not/yet/made"));
  EXPECT_FALSE(probe_writable(home() / "file"));
  // The nearest thing that exists is a file, and the probe does not climb past it to the home
  // folder.
  EXPECT_FALSE(probe_writable(home() / "file/below"));
  EXPECT_FALSE(probe_writable("relative-and-missing"));
  // Also shows that the missing folders probed above were not created.
  EXPECT_EQ(names_in(root()), std::vector<std::string>{}) << "the probe removes its own file";
}

// Plants three kinds of entry under the probe's name, each of which could carry a write to another
// file. The probe must report failure and leave both the entry and its target alone.
TEST_F(PathPolicyTest, WriteProbeNeverWritesThroughALinkAtItsName) {
  const fs::path profile = home() / ".profile";
  test::write_file(profile, "export SECRET=1\n");
  fs::create_symlink(profile, root() / ".vornix-write-probe");
  EXPECT_FALSE(probe_writable(root()));
  EXPECT_EQ(test::read_file(profile), "export SECRET=1\n");
  EXPECT_TRUE(is_link(root() / ".vornix-write-probe")) << "the planted link is left alone";

  fs::create_directories(root() / "d");
  // A link to a missing file: opening it for writing would create the target through the link.
  fs::create_symlink(home() / "would-be-created", root() / "d/.vornix-write-probe");
  EXPECT_FALSE(probe_writable(root() / "d"));
  EXPECT_FALSE(fs::exists(home() / "would-be-created"));

  fs::create_directories(root() / "h");
  // A hard link looks like a regular file, so a check for symbolic links would not notice it, yet
  // truncating it would empty the profile.
  fs::create_hard_link(profile, root() / "h/.vornix-write-probe");
  EXPECT_FALSE(probe_writable(root() / "h"));
  EXPECT_EQ(test::read_file(profile), "export SECRET=1\n");
  EXPECT_TRUE(fs::exists(root() / "h/.vornix-write-probe"));
}

// An ordinary file left under the probe's name does not count as an obstacle, in contrast to the
// links above; it is replaced and then removed.
TEST_F(PathPolicyTest, WriteProbeReplacesAStaleProbeFile) {
  test::write_file(root() / ".vornix-write-probe", "left by an interrupted check");
  EXPECT_TRUE(probe_writable(root()));
  EXPECT_FALSE(fs::exists(root() / ".vornix-write-probe"));
}

}  // namespace
}  // namespace vornix
