// Small Unicode helpers over UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornix::unicode {

// Decodes well-formed UTF-8; malformed sequences become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

// Unicode White_Space property.
bool is_white_space(char32_t c);

// U+0000-U+001F and U+007F-U+009F.
bool is_control(char32_t c);

// The bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// The text reads of files refuse bytes that are not UTF-8 with this text.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// `text` without white space (is_white_space) at either end. A malformed sequence is never
// white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace vornix::unicode
