// SHA-256 digests as the host writes and compares them: 64 lower-case hex characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vornix {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Whether `text` has the form of such a digest.
bool is_sha256_hex(std::string_view text);

}  // namespace vornix
