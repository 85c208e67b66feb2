/*
 * Parses a version one dot-separated part at a time, filling the numbers used for comparison
 * beside the text kept for naming.
 */
#include "core/release_version.hpp"

namespace vornix {

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  ReleaseVersion version;
  version.text_ = std::string(text);
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // The count check refuses a fourth part before it is stored. Nine digits reach at most
    // 999999999, which fits 32 bits.
    if (count == version.parts_.size() || part.empty() || part.size() > 9 || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    version.parts_[count++] = value;
    if (dot == std::string_view::npos) return version;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace vornix
