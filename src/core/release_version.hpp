// Release versions as the hub and the install folders write them: an optional "v" and one to
// three dot-separated numbers ("1", "v1.2", "0.1.10"). Missing parts count as 0, so "1.2"
// and "1.2.0" are the same release.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

class ReleaseVersion {
 public:
  // None for any other text: no signs, spaces, suffixes, empty parts, leading zeros
  // ("01") or parts of more than nine digits.
  static std::optional<ReleaseVersion> parse(std::string_view text);

  // The numbers joined by dots as they were given, without the "v" ("v1.2" gives "1.2").
  // Install folders are named with this text.
  const std::string& text() const { return text_; }

  friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
    return a.parts_ <=> b.parts_;
  }
  friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) { return a.parts_ == b.parts_; }

 private:
  std::array<std::uint32_t, 3> parts_{};
  std::string text_;
};

}  // namespace vornix
