/*
 * Makes a key pair and signatures by running the minisign program, which must therefore be in
 * PATH. The constructor writes both key files into the object's own temporary folder, and the
 * other methods read from there, so the object must outlive their use. Failures of minisign throw
 * with its output as the message.
 */
#include "support/signing_key.hpp"

#include <sodium.h>

#include <stdexcept>

#include "support/run_program.hpp"

namespace vornix::test {

// -W makes a key without a password, so minisign has nothing to ask for; its standard input is
// /dev/null here.
SigningKey::SigningKey() {
  const auto made = run_program(
      {"minisign", "-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
  if (made.exit_code != 0) throw std::runtime_error("minisign -G failed: " + made.output);
}

std::string SigningKey::public_key_file() const { return read_file(dir_.path() / "key.pub"); }

std::string SigningKey::public_key_setting() const {
  const std::string file = public_key_file();
  // The length macro counts the closing NUL: 3 bytes need 4 characters and thus 5 places. The
  // resize below cuts the string at that NUL, leaving 4.
  std::string out(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// Each call writes to the same file name, so the text is read back at once and only the latest
// signature stays on disk.
std::string SigningKey::sign(const std::filesystem::path& file, bool legacy, const std::string& trusted_comment) const {
  const std::filesystem::path signature = dir_.path() / "last.minisig";
  std::vector<std::string> argv = {"minisign", "-S",           "-s", (dir_.path() / "key.sec").string(),
                                   "-m",       file.string(),  "-x", signature.string(),
                                   "-t",       trusted_comment};
  if (legacy) argv.push_back("-l");
  const auto signed_run = run_program(argv);
  if (signed_run.exit_code != 0) throw std::runtime_error("minisign -S failed: " + signed_run.output);
  return read_file(signature);
}

}  // namespace vornix::test
