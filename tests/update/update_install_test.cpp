// Installing an update into a per-user root: the switch of "current", what is kept and
// removed, and every refusal leaving "current" and the installed versions as they were.
#include "engine/update_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "platform/http_download.hpp"
#include "support/install_root_fixture.hpp"

namespace vornix::engine {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::release_entries;
using Kind = ArchiveEntry::Kind;

class UpdateInstallTest : public test::InstallRootTest {
 protected:
  std::expected<InstallResult, std::string> install(const InstallRequest& request, const InstallHooks& hooks = {}) {
    return install_update(platform::http_get, request, hooks);
  }

  // Nothing changed: the same names, "current" on 0.2.0, which still runs.
  void expect_untouched(const std::string& what) const {
    EXPECT_EQ(names(), untouched_names()) << what;
    EXPECT_EQ(current(), "0.2.0") << what;
    EXPECT_EQ(run_current(), "0.2.0\n") << what;
  }
};

TEST_F(UpdateInstallTest, SwitchesCurrentKeepsThePreviousVersionAndRemovesOlderOnes) {
  const auto served = serve("0.3.0", release_entries("0.3.0"));
  std::uint64_t last_received = 0;
  InstallHooks hooks;
  hooks.on_progress = [&](std::uint64_t received, std::uint64_t total) {
    last_received = received;
    EXPECT_EQ(total, served.offer.size);
  };
  const auto result = install(request(served.offer), hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->version, "0.3.0");
  EXPECT_EQ(result->previous, "0.2.0");
  EXPECT_EQ(result->removed, std::vector<std::string>{"0.1.0"});
  EXPECT_FALSE(result->already_installed);
  EXPECT_EQ(last_received, served.offer.size);

  EXPECT_EQ(current(), "0.3.0");
  EXPECT_EQ(run_current(), "0.3.0\n");
  EXPECT_EQ(names(), (std::set<std::string>{"0.2.0", "0.3.0", "current"}));
  EXPECT_TRUE(fs::is_regular_file(root() / "0.3.0/share/applications/com.vornixlabs.workflow.desktop"));
  EXPECT_TRUE(fs::is_regular_file(root() / "0.3.0/share/metainfo/com.vornixlabs.workflow.metainfo.xml"));
  EXPECT_EQ(fs::status(root() / "0.3.0/bin/vornix-workflow").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(root() / "0.3.0/share").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(install_result_json(*result).dump(),
            R"({"version":"0.3.0","previous":"0.2.0","removed":["0.1.0"],"already_installed":false})");
}

TEST_F(UpdateInstallTest, TheRunningVersionIsKeptEvenWhenCurrentNamedAnother) {
  fs::remove(root() / "current");
  fs::create_symlink("0.1.0", root() / "current");
  install_version("0.0.9");
  const auto served = serve("0.3.0", release_entries("0.3.0"));
  const auto result = install(request(served.offer));  // the running version is 0.2.0
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->previous, "0.1.0");
  EXPECT_EQ(names(), (std::set<std::string>{"0.1.0", "0.2.0", "0.3.0", "current"}));
}

TEST_F(UpdateInstallTest, RefusedDownloadsLeaveCurrentAndEveryVersionUntouched) {
  test::SigningKey other_signer;
  struct Case {
    const char* what;
    std::function<void(Served&)> spoil;
    std::string outcome;
  };
  const Case cases[] = {
      {"signed with another key", [&](Served& s) { s.offer.signature = other_signer.sign(s.archive); },
       "The update signature was made with another key."},
      {"archive changed after signing",
       [&](Served& s) {
         std::string bytes = test::read_file(s.archive);
         bytes[bytes.size() / 2] ^= 0x01;
         server_.route("/dl/" + s.archive.filename().string(), {.body = bytes});
       },
       "The update signature does not match the downloaded file."},
      {"trusted comment altered",
       [&](Served& s) {
         const std::size_t at = s.offer.signature.find("\ntrusted comment: ") + 18;
         s.offer.signature.insert(at, "x");
       },
       "The update signature's trusted comment was altered."},
      {"more bytes than offered",
       [&](Served& s) {
         server_.route("/dl/" + s.archive.filename().string(),
                       {.body = test::read_file(s.archive) + "tail", .content_length = std::optional<std::uint64_t>()});
       },
       "The server sent more than the {size} bytes expected."},
      {"fewer bytes than offered", [&](Served& s) { s.offer.size += 10; },
       "The update download ended after {size} of the {size+10} bytes offered."},
      {"archive missing", [&](Served& s) { s.offer.url += ".gone"; }, "The update download answered with status 404."},
  };
  for (const Case& c : cases) {
    Served served = serve("0.3.0", release_entries("0.3.0"));
    const std::uint64_t size = served.offer.size;
    c.spoil(served);
    std::string outcome = c.outcome;
    for (const auto& [mark, value] : {std::pair{"{size+10}", size + 10}, std::pair{"{size}", size}}) {
      for (std::size_t at; (at = outcome.find(mark)) != std::string::npos;) {
        outcome.replace(at, std::string_view(mark).size(), std::to_string(value));
      }
    }
    const auto result = install(request(served.offer));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), outcome) << c.what;
    expect_untouched(c.what);
  }
}

TEST_F(UpdateInstallTest, HostileArchiveEntriesAreRefusedAndLeaveNoStagingBehind) {
  const std::string top = "vornix-workflow-0.3.0/";
  const fs::path outside = dir_.path() / "outside";
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> extra;
    std::string outcome;
    UnpackLimits limits = {};
  };
  const Case cases[] = {
      {"absolute path",
       {{outside.string(), Kind::File, "x"}},
       "The update archive holds an absolute path: " + outside.string() + "."},
      {"climbing path",
       {{top + "../outside", Kind::File, "x"}},
       "The update archive holds a path that climbs out with \"..\": " + top + "../outside."},
      {"entry beside the top folder",
       {{"other/x", Kind::File, "x"}},
       "The update archive holds an entry outside its top folder vornix-workflow-0.3.0: other/x."},
      {"link leaving the folder",
       {{top + "share/evil", Kind::Symlink, "", "../../outside"}},
       "The update archive holds a link that leaves its folder: " + top + "share/evil."},
      {"link to an absolute path",
       {{top + "share/evil", Kind::Symlink, "", outside.string()}},
       "The update archive holds a link that leaves its folder: " + top + "share/evil."},
      {"link leaving through another link",
       {{top + "a/b/up", Kind::Symlink, "", "../.."}, {top + "a/b/out", Kind::Symlink, "", "up/../outside"}},
       "The update archive holds a link that leaves its folder: " + top + "a/b/out."},
      {"file written through a link",
       {{top + "alias", Kind::Symlink, "", "share"}, {top + "alias/x", Kind::File, "x"}},
       "The update archive holds an entry below a link: " + top + "alias/x."},
      {"link to nothing",
       {{top + "share/gone", Kind::Symlink, "", "missing"}},
       "The update archive holds a link to nothing: " + top + "share/gone."},
      {"hard link",
       {{top + "bin/copy", Kind::Hardlink, "", top + "bin/vornix-workflow"}},
       "The update archive holds a hard link: " + top + "bin/copy."},
      {"device",
       {{top + "null", Kind::CharDevice}},
       "The update archive holds a device, pipe or socket: " + top + "null."},
      {"pipe", {{top + "fifo", Kind::Fifo}}, "The update archive holds a device, pipe or socket: " + top + "fifo."},
      {"setuid program",
       {{top + "bin/helper", Kind::File, "x", "", 04755}},
       "The update archive holds a file with the setuid or setgid bit: " + top + "bin/helper."},
      {"name given twice",
       {{top + "bin/vornix-workflow", Kind::File, "#!/bin/sh\n", "", 0755}},
       "The update archive holds one name twice: " + top + "bin/vornix-workflow."},
      {"more bytes than the limit",
       {{top + "big", Kind::File, std::string(2000, 'b')}},
       "The update archive unpacks to more than 1000 bytes.",
       {.max_total_bytes = 1000}},
      {"more entries than the limit", {}, "The update archive holds more than 4 entries.", {.max_entries = 4}},
  };
  for (const Case& c : cases) {
    auto entries = release_entries("0.3.0");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    InstallRequest request = this->request(serve("0.3.0", entries).offer);
    request.limits = c.limits;
    const auto result = install(request);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.outcome) << c.what;
    expect_untouched(c.what);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.what;
  }
}

TEST_F(UpdateInstallTest, AnArchiveWithoutARunnableProgramIsRefused) {
  const std::string top = "vornix-workflow-0.3.0/";
  auto not_executable = release_entries("0.3.0");
  not_executable[2].mode = 0644;
  auto wrong_top_folder = release_entries("0.3.0");
  for (auto& entry : wrong_top_folder) entry.path.replace(0, top.size(), "vornix-workflow-0.3.1/");
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string outcome;
  };
  const Case cases[] = {
      {"no program",
       {release_entries("0.3.0")[0], release_entries("0.3.0")[3]},
       "The update archive holds no program at " + top + "bin/vornix-workflow."},
      {"program without execute permission", not_executable,
       "The update archive holds no program at " + top + "bin/vornix-workflow."},
      {"top folder of another version", wrong_top_folder,
       "The update archive holds an entry outside its top folder vornix-workflow-0.3.0: vornix-workflow-0.3.1/."},
  };
  for (const Case& c : cases) {
    const auto result = install(request(serve("0.3.0", c.entries).offer));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.outcome) << c.what;
    expect_untouched(c.what);
  }
}

TEST_F(UpdateInstallTest, RelativeLinksThatStayInsideAreKept) {
  auto entries = release_entries("0.3.0");
  entries.push_back({"vornix-workflow-0.3.0/share/program", Kind::Symlink, "", "../bin/vornix-workflow"});
  const auto result = install(request(serve("0.3.0", entries).offer));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(fs::read_symlink(root() / "0.3.0/share/program"), "../bin/vornix-workflow");
}

TEST_F(UpdateInstallTest, TheVersionCurrentAlreadyNamesIsNotInstalledAgainAndCurrentNeverGoesBack) {
  const auto same = install(request(serve("0.2.0", release_entries("0.2.0")).offer));
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_TRUE(same->already_installed);
  expect_untouched("already installed");

  fs::remove(root() / "current");
  fs::create_symlink("0.1.0", root() / "current");
  install_version("0.4.0");
  fs::remove(root() / "current");
  fs::create_symlink("0.4.0", root() / "current");
  const auto older = install(request(serve("0.3.0", release_entries("0.3.0")).offer));
  ASSERT_FALSE(older.has_value());
  EXPECT_EQ(older.error(), "The installed version 0.4.0 is newer than the offered update 0.3.0.");
  EXPECT_EQ(current(), "0.4.0");
}

TEST_F(UpdateInstallTest, OnlyOneInstallRunsAtATime) {
  const auto served = serve("0.3.0", release_entries("0.3.0"));
  const int held = ::open((root() / ".install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto result = install(request(served.offer));
  ::close(held);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Another update is being installed right now.");
  expect_untouched("locked");
}

TEST_F(UpdateInstallTest, WhatAnInterruptedInstallLeftIsRemovedByTheNextOne) {
  test::write_file(root() / "0.3.0.staging-4242/bin/vornix-workflow", "half");
  test::write_file(root() / "0.3.0.download-4242", "half an archive");
  test::write_file(root() / "0.3.0/bin/vornix-workflow", "an unfinished copy never made current");
  fs::create_symlink("0.3.0", root() / "current.new");
  test::write_file(root() / "notes.txt", "not ours to remove");
  const auto result = install(request(serve("0.3.0", release_entries("0.3.0")).offer));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(names(), (std::set<std::string>{"0.2.0", "0.3.0", "current", "notes.txt"}));
  EXPECT_EQ(run_current(), "0.3.0\n");
}

}  // namespace
}  // namespace vornix::engine
