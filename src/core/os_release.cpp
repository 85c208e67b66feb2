/*
 * Finds one key in os-release text and builds the system's version line from it.
 * os_version_from_os_release tries the keys in order of preference, and each try makes
 * os_release_value scan the whole text again, line by line. A raw value is trimmed and unquoted
 * where it is found, and only the last match goes through tidy.
 */
#include "core/os_release.hpp"

namespace vornix {
namespace {

// Undoes the quoting os-release allows: one pair of double or single quotes, and inside
// double quotes a backslash before `"`, "\", "$" and "`".
std::string unquote(std::string_view value) {
  // The size check keeps a lone quote from counting as both ends. Single-quoted text keeps its
  // backslashes.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Printable, single-line, bounded: the value travels to the hub.
std::string tidy(std::string value) {
  std::string out;
  for (const char c : value) {
    // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
    // negative and be dropped.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  }
  if (out.size() > 128) out.resize(128);
  return std::string(trim(out));
}

}  // namespace

std::string os_release_value(std::string_view text, std::string_view key) {
  std::string found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without "\n" has to empty the text here, because npos + 1 wraps to 0 and the
    // loop would read that line forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != key) continue;
    found = unquote(trim(line.substr(equals + 1)));  // a later assignment wins, as in a shell
  }
  return tidy(std::move(found));
}

std::string os_version_from_os_release(std::string_view text) {
  // An empty value counts as a missing one, so PRETTY_NAME="" falls through to NAME.
  if (auto pretty = os_release_value(text, "PRETTY_NAME"); !pretty.empty()) return pretty;
  auto name = os_release_value(text, "NAME");
  const auto version = os_release_value(text, "VERSION_ID");
  if (!name.empty() && !version.empty()) return name + " " + version;
  if (!name.empty()) return name;
  return std::string(kUnknownOsVersion);
}

}  // namespace vornix
