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

}  // namespace vornix::unicode
