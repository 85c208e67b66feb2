// Update signatures made by Debian's minisign program with keys made for the test: what is
// accepted, what is refused and with which sentence.
#include "core/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/signing_key.hpp"

namespace vornix::minisign {
namespace {

using test::read_file;
using test::SigningKey;
using test::TempDir;
using test::write_file;

// Signs a temporary file with the minisign program, then parses and verifies the result, changing
// the file, the signature text or the key to reach each refusal. Parsing and verifying are
// separate steps: a malformed file fails in the first, a well-formed signature that does not fit
// fails in the second. Verification runs either over the whole file or in chunks through `begin`,
// `update` and `finish`. The view returned here borrows the string's memory, so the string must
// outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& minisig, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only lines that end in a line break are collected; text after the last one is dropped. An
  // index past the end makes `at` throw instead of changing nothing.
  for (std::size_t end; (end = minisig.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(minisig.substr(start, end - start));
  }
  lines.at(index) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class SignatureTest : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, in the order they are declared, so the
  // folder, path, contents and signer are ready here. Moving `file_` above `dir_` would break
  // that.
  SignatureTest() {
    write_file(file_, contents_);
    key_ = *parse_public_key_setting(signer_.public_key_setting());
  }

  TempDir dir_;
  const std::filesystem::path file_ = dir_.path() / "vornix-workflow-0.2.0-linux-x86_64.tar.gz";
  // 300,013 bytes in total, enough for the chunked test to need many updates.
  const std::string contents_ = std::string(300'000, 'a') + "release bytes";
  SigningKey signer_;
  PublicKey key_;
};

TEST_F(SignatureTest, VerifiesTheFileAndTheTrustedCommentOrSaysWhatIsWrong) {
  SigningKey other_signer;
  const std::string good = signer_.sign(file_);
  struct Case {
    const char* what;
    // A function rather than a string, so the signing is done when the loop reaches the case.
    std::function<std::string()> signature;
    std::string file;
    std::string outcome;  // empty: accepted
  };
  // The signature is always made over the unchanged file on disk, while `file` is what gets
  // verified. Dropping the first byte and adding "x" keeps the length, so that case cannot be
  // caught by size alone.
  const Case cases[] = {
      {"prehashed signature", [&] { return good; }, contents_, ""},
      {"legacy signature", [&] { return signer_.sign(file_, true); }, contents_, ""},
      {"one byte of the file changed", [&] { return good; }, contents_.substr(1) + "x", std::string(kFileMismatch)},
      {"file cut short", [&] { return good; }, contents_.substr(0, 1000), std::string(kFileMismatch)},
      {"legacy signature, file changed", [&] { return signer_.sign(file_, true); }, contents_ + "x",
       std::string(kFileMismatch)},
      {"trusted comment altered",
       [&] { return with_line(good, 2, "trusted comment: timestamp:1700000000\tfile:other.tar.gz"); }, contents_,
       std::string(kCommentAltered)},
      {"signed with another key", [&] { return other_signer.sign(file_); }, contents_, std::string(kOtherKey)},
  };
  for (const Case& c : cases) {
    const auto signature = parse_signature(c.signature());
    // Each case must parse, even those refused later, which proves that the outcome comes from
    // `verify`.
    ASSERT_TRUE(signature.has_value()) << c.what << ": " << signature.error();
    const auto verified = verify(key_, *signature, bytes_of(c.file));
    if (c.outcome.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.what << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value()) << c.what;
      EXPECT_EQ(verified.error(), c.outcome) << c.what;
    }
  }
}

TEST_F(SignatureTest, AKeyIdEditedIntoTheSignatureIsAnotherKeyEvenWhenTheBytesWereSignedByThisOne) {
  auto signature = *parse_signature(signer_.sign(file_));
  // Flipping one bit always gives a different id. The signature bytes still fit the key, so the
  // refusal rests on the id alone.
  signature.key_id[0] ^= 1;
  EXPECT_EQ(verify(key_, signature, bytes_of(contents_)).error(), kOtherKey);
  EXPECT_EQ(Verifier::begin(key_, signature).error(), kOtherKey) << "refused before any byte is read";
}

TEST_F(SignatureTest, ChunkedCheckingEqualsTheWholeFileCheck) {
  for (const bool legacy : {false, true}) {
    const auto signature = *parse_signature(signer_.sign(file_, legacy));
    auto verifier = *Verifier::begin(key_, signature);
    const auto bytes = bytes_of(contents_);
    // Steps of 4099 bytes do not line up with the hash's blocks, so data must carry over between
    // updates. The 300,013 bytes make 73 full chunks and a last one of 786, which the `min` keeps
    // inside the buffer.
    for (std::size_t at = 0; at < bytes.size(); at += 4099) {
      ASSERT_TRUE(verifier.update(bytes.subspan(at, std::min<std::size_t>(4099, bytes.size() - at))).has_value());
    }
    EXPECT_TRUE(verifier.finish().has_value()) << (legacy ? "legacy" : "prehashed");
  }
}

// A legacy signature covers the file itself instead of its hash, which is why this kind alone is
// tested for a size limit.
TEST_F(SignatureTest, LegacySignaturesAreRefusedAboveSixtyFourMebibytes) {
  auto signature = *parse_signature(signer_.sign(file_, true));
  auto verifier = *Verifier::begin(key_, signature);
  const std::vector<std::uint8_t> mebibyte(1 << 20, 0);
  // 64 times 1,048,576 bytes is exactly the limit and still accepted; the single byte after it is
  // refused by `update`, before `finish` could compare anything.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(verifier.update(mebibyte).has_value());
  const std::uint8_t one_more = 0;
  EXPECT_EQ(verifier.update(std::span(&one_more, 1)).error(), kLegacyTooLarge);
}

TEST_F(SignatureTest, MalformedSignatureFilesAreRefusedLineByLine) {
  const std::string good = signer_.sign(file_);
  // Cuts out the second line without its line break. In "c\nSIG\nt\ng\n" the breaks are at 1 and
  // 5, so three characters are taken from position 2, giving "SIG".
  const std::string signature_line =
      good.substr(good.find('\n') + 1, good.find('\n', good.find('\n') + 1) - good.find('\n') - 1);
  std::string unknown_algorithm = signature_line;
  unknown_algorithm[1] = 'X';  // "RU…" is "ED"; "RX…" decodes to other algorithm bytes
  struct Case {
    const char* what;
    std::string text;
    std::string outcome;
  };
  // Each case spoils one line and leaves the others good, so the sentence must name that line. The
  // 96 characters kept in the short case are still valid Base64 but decode to 72 bytes, two fewer
  // than the 74 of algorithm, key id and signature. The three-line case searches from before the
  // final line break to find where the third line ends.
  const Case cases[] = {
      {"empty", "", "The update signature file must have exactly four lines."},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1),
       "The update signature file must have exactly four lines."},
      {"no untrusted comment", with_line(good, 0, "comment: x"),
       "The update signature does not start with an untrusted comment."},
      {"signature line not Base64", with_line(good, 1, "not base64!"),
       "The update signature's second line is not a minisign signature."},
      {"signature line too short", with_line(good, 1, signature_line.substr(0, 96)),
       "The update signature's second line is not a minisign signature."},
      {"unknown algorithm", with_line(good, 1, unknown_algorithm), "The update signature uses an unknown algorithm."},
      {"no trusted comment", with_line(good, 2, "untrusted comment: x"),
       "The update signature's third line is not a trusted comment."},
      {"global signature missing", with_line(good, 3, ""),
       "The update signature's last line is not a global signature."},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_signature(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error(), c.outcome) << c.what;
  }
  // The carriage return stays at the end of the first line here, as in a file saved with Windows
  // line ends, and must not cause a refusal.
  EXPECT_TRUE(parse_signature(with_line(good, 0, "untrusted comment: x\r")).has_value()) << "CRLF line ends are read";
}

TEST(PublicKeySetting, AcceptsBase64OfAMinisignKeyFileOnly) {
  SigningKey signer;
  const auto from_file = parse_public_key_file(signer.public_key_file());
  ASSERT_TRUE(from_file.has_value());
  const auto from_setting = parse_public_key_setting(signer.public_key_setting());
  ASSERT_TRUE(from_setting.has_value());
  // The setting is the key file wrapped once more in Base64, so both ways of reading must give the
  // same id and key.
  EXPECT_EQ(from_setting->key_id, from_file->key_id);
  EXPECT_EQ(from_setting->key, from_file->key);
  std::string committed = read_file(VORNIX_SOURCE_DIR "/keys/update-public-key.b64");
  while (committed.ends_with('\n')) committed.pop_back();
  EXPECT_TRUE(parse_public_key_setting(committed).has_value()) << "the committed development key";

  // The second line of the key file, which is Base64 too but lacks the wrapping and the comment
  // line, so it is an easy value to paste by mistake.
  const std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
  // Cutting four characters off the front keeps the rest valid Base64 but loses the first three
  // decoded bytes, so the content no longer starts as a key file does. All the bad forms share one
  // error.
  for (const std::string& bad :
       {std::string(), std::string("not base64"), key_line, signer.public_key_setting().substr(4)}) {
    EXPECT_EQ(parse_public_key_setting(bad).error(), kBadPublicKey) << bad;
  }
}

}  // namespace
}  // namespace vornix::minisign
