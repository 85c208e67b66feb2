#include "commands/managed_migration/text.hpp"

#include "core/unicode.hpp"

namespace vornix::managed_migration {
namespace {

// Byte length of the well-formed UTF-8 character that starts at `i`, with its code point;
// 0 for a malformed sequence (which is never white space).
std::size_t char_at(std::string_view text, std::size_t i, char32_t& out) {
  for (std::size_t length = 1; length <= 4 && i + length <= text.size(); ++length) {
    const std::vector<char32_t> decoded = unicode::decode_utf8(text.substr(i, length));
    if (decoded.size() == 1 && (decoded[0] != 0xFFFD || text.substr(i, length) == "\xEF\xBF\xBD")) {
      out = decoded[0];
      return length;
    }
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const std::size_t length = char_at(text, begin, c);
    if (length == 0 || !unicode::is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last character starts at the last byte that is not a continuation byte.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    if (char_at(text, start, c) != end - start || !unicode::is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vornix::managed_migration
