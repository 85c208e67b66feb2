/*
 * Builds an installation root in a temporary folder and serves signed release archives for it from
 * a loopback server. The constructor lays down two versions and the "current" link; serve() then
 * writes an archive, signs it and publishes it, and request() wraps the resulting offer with the
 * matching public key. After an install, current(), names() and run_current() read the state back
 * from the disk, so tests judge what is really there.
 */
#include "support/install_root_fixture.hpp"

#include "core/install_layout.hpp"
#include "support/run_program.hpp"

namespace vornix::test {

namespace fs = std::filesystem;

// root_ is built from dir_, so dir_ has to stay declared before it in the class. The link target
// is relative to root_, which is why current() reads back "0.2.0" and not a full path.
InstallRootTest::InstallRootTest() : root_(dir_.path() / "lib/vornix-workflow") {
  install_version("0.1.0");
  install_version("0.2.0");
  fs::create_symlink("0.2.0", root_ / "current");
}

void InstallRootTest::install_version(const std::string& version) const {
  write_file(root_ / version / "bin/vornix-workflow", "#!/bin/sh\necho " + version + "\n", 0755);
}

// The signature, the size and the served body all come from the one archive on disk, so the offer
// is consistent by construction. `version` must parse, as the result is dereferenced unchecked; a
// leading v would be dropped from the file name.
InstallRootTest::Served InstallRootTest::serve(const std::string& version, const std::vector<ArchiveEntry>& entries) {
  const auto parsed = *ReleaseVersion::parse(version);
  const std::string name = release_archive_name(parsed, "x86_64");
  const fs::path archive = dir_.path() / "served" / name;
  fs::create_directories(archive.parent_path());
  write_tar_gz(archive, entries);
  const std::string signature = signer_.sign(archive);
  const fs::path signature_file = fs::path(archive.string() + ".minisig");
  write_file(signature_file, signature);
  server_.route("/dl/" + name, {.body = read_file(archive)});
  return {
      {.version = parsed, .url = server_.url("/dl/" + name), .signature = signature, .size = fs::file_size(archive)},
      archive,
      signature_file};
}

// The running version is fixed to the one "current" names after setup, so an offer has to be above
// 0.2.0 to count as newer.
engine::InstallRequest InstallRootTest::request(const engine::UpdateOffer& offer) const {
  return {.root = root_,
          .offer = offer,
          .public_key = *minisign::parse_public_key_setting(signer_.public_key_setting()),
          .running_version = "0.2.0"};
}

std::string InstallRootTest::current() const { return fs::read_symlink(root_ / "current").string(); }

std::set<std::string> InstallRootTest::names() const {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(root_)) {
    // The lock file is left out so that the result can be compared directly with
    // untouched_names().
    if (entry.path().filename() != ".install.lock") out.insert(entry.path().filename().string());
  }
  return out;
}

// Starting the program through the link shows where the link really leads. The output keeps the
// newline of echo, so after setup it is "0.2.0\n".
std::string InstallRootTest::run_current() const {
  return run_program({(root_ / "current/bin/vornix-workflow").string()}).output;
}

}  // namespace vornix::test
