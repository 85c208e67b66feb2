/*
 * Computes SHA-256 digests as lowercase hex through OpenSSL, either in one call or piece by piece
 * with Sha256Stream. Any OpenSSL failure ends in the same runtime_error, so no caller receives a
 * partial digest.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vornix {
namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("SHA-256 is not available"); }

std::string hex_of(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first, so the byte 0xA7 becomes "a7".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) unavailable();
  return hex_of(digest, length);
}

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) unavailable();
}
// The moves and destructor are defaulted here because unique_ptr needs the complete Context to
// delete it. A moved-from stream holds no context and must not be updated or finished.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalising ends the OpenSSL context's digest, so it is initialised again at once: the next
  // update starts a new, independent digest on the same object.
  if (EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1 ||
      EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
    unavailable();
  }
  return hex_of(digest, length);
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Exactly 64 characters, two for each of the 32 digest bytes; uppercase hex is refused, matching
// what hex_of writes.
bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vornix
