/*
 * Checks a file against a minisign signature using libsodium. The parsers turn key and signature
 * texts into fixed-size values and refuse a malformed layout; a `Verifier` then takes the file in
 * chunks. The calls go `begin`, `update` for each chunk in file order, then `finish` once. Success
 * from `update` says nothing about the file: only `finish` checks the signature over the contents
 * and the second one that binds the trusted comment to it.
 */
#include "core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vornix::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

constexpr std::string_view kSignatureLineCount = "The update signature file must have exactly four lines.";
constexpr std::string_view kNoUntrustedComment = "The update signature does not start with an untrusted comment.";
constexpr std::string_view kBadSignatureLine = "The update signature's second line is not a minisign signature.";
constexpr std::string_view kUnknownAlgorithm = "The update signature uses an unknown algorithm.";
constexpr std::string_view kNoTrustedComment = "The update signature's third line is not a trusted comment.";
constexpr std::string_view kBadGlobalSignature = "The update signature's last line is not a global signature.";

std::unexpected<std::string> refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// libsodium is initialised once per process; verification itself needs no randomness, but the
// library asks to be initialised before any use.
bool sodium_ready() {
  // sodium_init returns 0 on first success, 1 when already initialised and -1 on failure, so 1
  // must count as ready too. The static makes concurrent first callers wait for one result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their "\n" or "\r\n" ending; a final line ending adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a further newline `end` is npos, and substr then takes the whole rest.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Exactly N bytes of standard, padded Base64, or nothing.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view base64) {
  // The spare byte lets input that is one byte too long decode and then fail the length test
  // below; anything longer fails in the decoder.
  std::array<std::uint8_t, N + 1> buffer{};
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder reports where it stopped instead of failing on trailing
  // characters. The comparison with the end of the input is what refuses them.
  if (sodium_base642bin(buffer.data(), buffer.size(), base64.data(), base64.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != base64.data() + base64.size()) {
    return std::nullopt;
  }
  std::array<std::uint8_t, N> out{};
  std::copy_n(buffer.begin(), N, out.begin());
  return out;
}

// The caller must keep `offset` + N within M, as nothing checks it here; the 64 signature bytes at
// offset 10 end exactly at 74.
template <std::size_t N, std::size_t M>
std::array<std::uint8_t, N> slice(const std::array<std::uint8_t, M>& bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return refuse(kBadPublicKey);
  // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of public key.
  const auto bytes = decode_exact<42>(lines[1]);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return refuse(kBadPublicKey);
  return PublicKey{slice<8>(*bytes, 2), slice<32>(*bytes, 10)};
}

std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64_of_file) {
  // The length limit comes before the allocation below, so an oversized setting costs no memory.
  if (!sodium_ready() || base64_of_file.size() > 4096) return refuse(kBadPublicKey);
  // Base64 decodes to fewer bytes than it has characters, so a buffer of the input's size is large
  // enough.
  std::string file(base64_of_file.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64_of_file.data(),
                        base64_of_file.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64_of_file.data() + base64_of_file.size()) {
    return refuse(kBadPublicKey);
  }
  // Cuts off the unused zero bytes, which would otherwise be read as part of the key file's lines.
  file.resize(length);
  return parse_public_key_file(file);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4) return refuse(kSignatureLineCount);
  if (!lines[0].starts_with(kUntrustedPrefix)) return refuse(kNoUntrustedComment);

  // 74 bytes are 2 of algorithm tag, 8 of key id and 64 of signature.
  const auto signature_line = decode_exact<74>(lines[1]);
  if (!signature_line) return refuse(kBadSignatureLine);
  Signature signature;
  const std::uint8_t first = (*signature_line)[0];
  const std::uint8_t second = (*signature_line)[1];
  // The two tags differ only in the case of the second letter: "ED" signs a hash of the file, "Ed"
  // the file's own bytes.
  if (first == 'E' && second == 'D') {
    signature.algorithm = Algorithm::Prehashed;
  } else if (first == 'E' && second == 'd') {
    signature.algorithm = Algorithm::Legacy;
  } else {
    return refuse(kUnknownAlgorithm);
  }
  signature.key_id = slice<8>(*signature_line, 2);
  signature.signature = slice<64>(*signature_line, 10);

  if (!lines[2].starts_with(kTrustedPrefix)) return refuse(kNoTrustedComment);
  // Kept without its prefix, because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  const auto global = decode_exact<64>(lines[3]);
  if (!global) return refuse(kBadGlobalSignature);
  signature.global_signature = *global;
  return signature;
}

// Holds copies of the key and signature, so those given to `begin` need not outlive the verifier.
struct Verifier::State {
  PublicKey key;
  Signature signature;
  crypto_generichash_state digest{};
  std::vector<std::uint8_t> whole_file;  // the legacy algorithm only
  std::uint64_t size = 0;
};

Verifier::Verifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from verifier has no state left, and `update` and `finish` must not be called on it.
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

std::expected<Verifier, std::string> Verifier::begin(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return refuse(kBadPublicKey);
  // The id only tells which key was meant and proves nothing; comparing it first gives a wrong key
  // its own error text.
  if (signature.key_id != key.key_id) return refuse(kOtherKey);
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature;
  // Unkeyed, with the longest output of 64 bytes. `finish` must ask for the same length, since the
  // length is part of the hash's parameters.
  crypto_generichash_init(&state->digest, nullptr, 0, crypto_generichash_BYTES_MAX);
  return Verifier(std::move(state));
}

std::expected<void, std::string> Verifier::update(std::span<const std::uint8_t> chunk) {
  State& s = *state_;
  s.size += chunk.size();
  if (s.signature.algorithm == Algorithm::Prehashed) {
    crypto_generichash_update(&s.digest, chunk.data(), chunk.size());
    return {};
  }
  // The total already includes this chunk, so the one that crosses the limit is refused before it
  // is stored. Prehashed signatures need no such limit, as only the hash state is kept.
  if (s.size > kLegacyMaxBytes) return refuse(kLegacyTooLarge);
  s.whole_file.insert(s.whole_file.end(), chunk.begin(), chunk.end());
  return {};
}

std::expected<void, std::string> Verifier::finish() {
  State& s = *state_;
  const std::uint8_t* message = s.whole_file.data();
  std::size_t message_size = s.whole_file.size();
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // The legacy form verifies the collected bytes; the prehashed form puts the 64-byte digest in
  // their place as the signed message.
  if (s.signature.algorithm == Algorithm::Prehashed) {
    crypto_generichash_final(&s.digest, digest.data(), digest.size());
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(s.signature.signature.data(), message, message_size, s.key.key.data()) != 0) {
    return refuse(kFileMismatch);
  }
  // The signed order is the 64 raw signature bytes, then the comment text. This ties the comment
  // to this one signature, so it cannot be changed or taken from another.
  std::vector<std::uint8_t> global_message(s.signature.signature.begin(), s.signature.signature.end());
  global_message.insert(global_message.end(), s.signature.trusted_comment.begin(), s.signature.trusted_comment.end());
  if (crypto_sign_verify_detached(s.signature.global_signature.data(), global_message.data(), global_message.size(),
                                  s.key.key.data()) != 0) {
    return refuse(kCommentAltered);
  }
  return {};
}

// Takes the same path as a chunked check with the file as a single chunk, so the legacy size limit
// applies here too.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> file) {
  auto verifier = Verifier::begin(key, signature);
  if (!verifier) return std::unexpected(verifier.error());
  if (auto fed = verifier->update(file); !fed) return fed;
  return verifier->finish();
}

}  // namespace vornix::minisign
