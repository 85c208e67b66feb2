// A per-user installation root for the install tests: versions 0.1.0 and 0.2.0 installed,
// "current" naming 0.2.0, a loopback server serving release archives signed with a key made
// for the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/update_install.hpp"
#include "support/loopback_server.hpp"
#include "support/release_archive_file.hpp"
#include "support/signing_key.hpp"

namespace vornix::test {

class InstallRootTest : public ::testing::Test {
 protected:
  InstallRootTest();

  const std::filesystem::path& root() const { return root_; }
  // A version folder whose program prints its version.
  void install_version(const std::string& version) const;

  struct Served {
    engine::UpdateOffer offer;
    std::filesystem::path archive;
    std::filesystem::path signature_file;
  };
  // Serves a tar.gz of `entries` as the release `version`, signed with the test key.
  Served serve(const std::string& version, const std::vector<ArchiveEntry>& entries);

  engine::InstallRequest request(const engine::UpdateOffer& offer) const;

  // What "current" names, the names in the root but the install lock, and what the current
  // program prints.
  std::string current() const;
  std::set<std::string> names() const;
  std::string run_current() const;

  // The root as set up: two versions and the link.
  std::set<std::string> untouched_names() const { return {"0.1.0", "0.2.0", "current"}; }

  TempDir dir_;
  std::filesystem::path root_;
  SigningKey signer_;
  LoopbackServer server_;
};

}  // namespace vornix::test
