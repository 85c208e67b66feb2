/*
 * Turns a raw request into a command name, JSON arguments and a byte block, and turns a command's
 * result into the answer text. parse_raw_invoke checks the path, the query and then the body, and
 * stops at the first refusal.
 */
#include "core/raw_invoke.hpp"

#include "core/bounded_json.hpp"

namespace vornix {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid, otherwise the "%" is kept as it stands: "a%20b" gives
    // "a b", "100%" stays. Decoded output is not decoded again, so "%2525" gives "%25".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::expected<RawInvoke, std::string> parse_raw_invoke(std::string_view path, std::string_view query,
                                                       std::string_view body) {
  if (!path.starts_with(kRawInvokePrefix)) return std::unexpected("Not a bridge call.");
  RawInvoke call;
  call.command = percent_decode(path.substr(kRawInvokePrefix.size()));
  if (call.command.empty()) return std::unexpected("A bridge call needs a command name.");
  if (!query.starts_with("bytes=")) return std::unexpected("A raw bridge call names its byte argument.");
  call.raw.key = percent_decode(query.substr(6));
  // The first newline ends the header. JSON strings write a newline as an escape, so compact JSON
  // holds no raw one, and later newlines belong to the bytes.
  const std::size_t newline = body.find('\n');
  if (newline == std::string_view::npos) return std::unexpected("A raw bridge call has no argument header.");
  try {
    BoundedJson parsed = parse_bounded_json(body.substr(0, newline));
    if (parsed.too_deep) return std::unexpected(too_deep_arguments_error(call.command));
    call.arguments = std::move(parsed.value);
  } catch (const Json::exception&) {
    return std::unexpected("The arguments of a raw bridge call are not valid JSON.");
  }
  if (!call.arguments.is_object()) return std::unexpected("The arguments of a raw bridge call must be an object.");
  const std::string_view bytes = body.substr(newline + 1);
  // The bytes are copied, so the call does not depend on the request body afterwards. A body that
  // ends at the newline gives zero bytes.
  call.raw.bytes.assign(bytes.begin(), bytes.end());
  return call;
}

std::string raw_invoke_answer(const CommandResult& result) {
  const Json answer = result ? Json{{"ok", *result}} : Json{{"error", result.error()}};
  // With the replace handler, invalid UTF-8 in a result comes out as U+FFFD; the default handler
  // would throw instead of answering.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vornix
