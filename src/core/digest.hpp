// SHA-256 digests as the host writes and compares them: 64 lower-case hex characters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vornix {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  ~Sha256Stream();

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the stream then starts again, empty.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Whether `text` has the form of such a digest.
bool is_sha256_hex(std::string_view text);

}  // namespace vornix
