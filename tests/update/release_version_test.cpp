// Release version text and order, and what kind of copy a program path is.
#include "core/release_version.hpp"

#include <gtest/gtest.h>

#include "core/install_layout.hpp"

namespace vornix {
namespace {

// Each row gives a text and the text() it must turn into, with no value where parse() must refuse
// it. A refused text yields an empty result, so callers elsewhere may dereference only after
// checking or when the text is known to be well formed.
TEST(ReleaseVersionText, AcceptsAnOptionalVAndOneToThreeNumbersOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> folder_name;  // none: refused
  };
  // One lower-case v is dropped and missing parts are not filled in, so "v2.3" gives "2.3" and not
  // "2.3.0". A lone 0 is a valid number, but a leading zero is not, as "01.2" and "1.02" show. The
  // largest number accepted is 999999999; 1000000000, with its ten digits, is refused. Signs,
  // spaces, suffixes and path characters are refused too, which matters because the text serves as
  // a folder name.
  const Case cases[] = {
      {"1", "1"},
      {"0.1.10", "0.1.10"},
      {"v2.3", "2.3"},
      {"v0.0.0", "0.0.0"},
      {"999999999.0", "999999999.0"},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {".1", std::nullopt},
      {"01.2", std::nullopt},
      {"1.02", std::nullopt},
      {"V1.2", std::nullopt},
      {"1.2-beta", std::nullopt},
      {" 1.2", std::nullopt},
      {"+1", std::nullopt},
      {"1000000000", std::nullopt},
      {"1.2/..", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto version = ReleaseVersion::parse(c.text);
    // This must stop the test on a mismatch, because the comparison below dereferences folder_name
    // and may do so only when both sides hold a value.
    ASSERT_EQ(version.has_value(), c.folder_name.has_value()) << c.text;
    if (version) {
      EXPECT_EQ(version->text(), *c.folder_name) << c.text;
    }
  }
}

TEST(ReleaseVersionOrder, ComparesNumbersPartByPartWithMissingPartsAsZero) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Several pairs would come out the other way round as plain text: "0.1.10" sorts before "0.1.9",
  // and "10" before "9.9.9". "1" counts as 1.0.0 and is therefore lower than "1.0.1".
  const Case cases[] = {{"0.1.9", "0.1.10"}, {"0.9", "0.10"}, {"1", "1.0.1"}, {"v1.2.3", "1.3"}, {"9.9.9", "10"}};
  for (const Case& c : cases) {
    EXPECT_LT(*ReleaseVersion::parse(c.lower), *ReleaseVersion::parse(c.higher)) << c.lower << " < " << c.higher;
  }
  // Versions can be equal although their texts differ: the missing third part counts as 0 and the
  // v plays no part.
  EXPECT_EQ(*ReleaseVersion::parse("1.2"), *ReleaseVersion::parse("v1.2.0"));
}

TEST(InstallationKind, OnlyAVersionFolderBelowAVornixWorkflowRootCanUpdateItself) {
  struct Case {
    const char* executable;
    InstallationKind kind;
    const char* root;
  };
  // A per-user copy has an absolute path ending in vornix-workflow/<version>/bin/vornix-workflow,
  // and its root is that path cut before the version. Below /usr the answer is Package even with a
  // version folder in the path. Everything else falls to BuildFolder with an empty root:
  // "current.new" is no version, and the last row is a relative path.
  const Case cases[] = {
      {"/home/ann/.local/lib/vornix-workflow/0.1.10/bin/vornix-workflow", InstallationKind::PerUser,
       "/home/ann/.local/lib/vornix-workflow"},
      {"/opt/x/vornix-workflow/2/bin/vornix-workflow", InstallationKind::PerUser, "/opt/x/vornix-workflow"},
      {"/usr/bin/vornix-workflow", InstallationKind::Package, ""},
      {"/usr/lib/vornix-workflow/0.1.10/bin/vornix-workflow", InstallationKind::Package, ""},
      {"/work/app/build/vornix-workflow", InstallationKind::BuildFolder, ""},
      {"/home/ann/.local/lib/vornix-workflow/current.new/bin/vornix-workflow", InstallationKind::BuildFolder, ""},
      {"/home/ann/.local/lib/other/0.1.10/bin/vornix-workflow", InstallationKind::BuildFolder, ""},
      {"/home/ann/.local/lib/vornix-workflow/0.1.10/bin/other", InstallationKind::BuildFolder, ""},
      {"vornix-workflow/0.1.10/bin/vornix-workflow", InstallationKind::BuildFolder, ""},
  };
  for (const Case& c : cases) {
    const Installation installation = classify_installation(c.executable);
    EXPECT_EQ(installation.kind, c.kind) << c.executable;
    EXPECT_EQ(installation.root, std::filesystem::path(c.root)) << c.executable;
  }
}

TEST(InstallationKind, EachKindHasANameAndOnlyThePerUserKindHasNoReasonToRefuse) {
  EXPECT_EQ(installation_kind_name(InstallationKind::PerUser), "per_user");
  EXPECT_EQ(installation_kind_name(InstallationKind::BuildFolder), "build_folder");
  EXPECT_EQ(installation_kind_name(InstallationKind::Package), "package");
  EXPECT_FALSE(cannot_update_reason(InstallationKind::PerUser).has_value());
  // The sentences are compared whole, so a change of wording in the code has to be made here as
  // well.
  EXPECT_EQ(cannot_update_reason(InstallationKind::Package),
            "This copy was installed by the package manager; update it with your package manager (for example apt).");
  EXPECT_EQ(cannot_update_reason(InstallationKind::BuildFolder),
            "This copy runs from its build folder and cannot update itself; install it with make install.");
}

TEST(ReleaseNames, ArchiveAndTopFolderCarryTheVersionWithoutV) {
  const auto version = *ReleaseVersion::parse("v0.2.0");
  EXPECT_EQ(release_archive_name(version, "aarch64"), "vornix-workflow-0.2.0-linux-aarch64.tar.gz");
  EXPECT_EQ(release_top_folder(version), "vornix-workflow-0.2.0");
  EXPECT_EQ(default_install_root("/home/ann"), "/home/ann/.local/lib/vornix-workflow");
}

}  // namespace
}  // namespace vornix
