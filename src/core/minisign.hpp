// Minisign signatures of update archives, checked with libsodium.
//
// A public key is "Ed" ‖ key id (8 bytes) ‖ Ed25519 key (32 bytes), written in Base64 on the
// second line of a two-line key file. A signature file has four lines: an untrusted comment,
// Base64 of algorithm (2 bytes) ‖ key id (8) ‖ signature (64), "trusted comment: <text>", and
// Base64 of the global signature, which covers signature (64) ‖ <text>. Algorithm "ED" signs
// the BLAKE2b-512 digest of the file, so a file of any size is checked chunk by chunk; the
// legacy algorithm "Ed" signs the file itself and has to hold it whole in memory, so it is
// accepted only up to kLegacyMaxBytes.
//
// Every refusal is one English sentence for the person updating.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vornix::minisign {

inline constexpr std::uint64_t kLegacyMaxBytes = 64ull << 20;

inline constexpr std::string_view kBadPublicKey = "The update public key of this build is not a minisign public key.";
inline constexpr std::string_view kOtherKey = "The update signature was made with another key.";
inline constexpr std::string_view kFileMismatch = "The update signature does not match the downloaded file.";
inline constexpr std::string_view kCommentAltered = "The update signature's trusted comment was altered.";
inline constexpr std::string_view kLegacyTooLarge =
    "The update signature uses the legacy algorithm, which is refused for files above 64 MiB.";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
  Prehashed,  // "ED": the BLAKE2b-512 digest of the file is signed
  Legacy,     // "Ed": the file itself is signed
};

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The two-line public key file ("untrusted comment: …" and the Base64 key line).
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text);

// The build setting: Base64 of the two-line public key file.
std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64_of_file);

// The text of a .minisig file.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks a file fed in chunks. The key id is compared when the check begins; the file's
// signature and then the global signature when it finishes.
class Verifier {
 public:
  static std::expected<Verifier, std::string> begin(const PublicKey& key, const Signature& signature);

  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;
  ~Verifier();

  std::expected<void, std::string> update(std::span<const std::uint8_t> chunk);
  // Success only when the whole file and the trusted comment carry valid signatures.
  std::expected<void, std::string> finish();

 private:
  struct State;
  explicit Verifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole check of a file held in memory.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> file);

}  // namespace vornix::minisign
