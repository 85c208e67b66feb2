// A minisign key pair made for one test with Debian's minisign program (unencrypted secret
// key), and signatures made with it.
#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"

namespace vornix::test {

class SigningKey {
 public:
  SigningKey();

  // The public key file's text and the build setting form (Base64 of that file).
  std::string public_key_file() const;
  std::string public_key_setting() const;

  // The .minisig text for `file`; legacy signs the file itself instead of its digest.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:release.tar.gz") const;

 private:
  TempDir dir_;
};

}  // namespace vornix::test
