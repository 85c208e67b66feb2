/*
 * Checks the JSON arguments of the batch commands and turns them into typed values, and turns the
 * outcome of a fetch or commit back into JSON. Each parser stops at the first bad entry and names
 * it by its zero-based index, so a caller gets either the complete list or one error text. Order
 * is kept throughout, which lets files, modes and reported indexes refer to each other by
 * position.
 */
#include "core/managed_batch.hpp"

#include <cctype>
#include <cmath>

#include "core/args.hpp"

namespace vornix {
namespace {

std::string item(std::size_t index) { return "item " + std::to_string(index); }

// Only `text` is folded, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Folds to lower case, the form the host's own digests have, so that a later comparison can be
// plain text equality.
std::optional<std::string> lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string out;
  out.reserve(64);
  for (char c : text) {
    // std::tolower is undefined for negative values, which a plain char may hold; hence the cast
    // to unsigned char.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return std::nullopt;
    out += lower;
  }
  return out;
}

// Accepts a number by its value, not its spelling: 3 and 3.0 both give 3, while -1, 2.5 and the
// string "3" give nothing.
std::optional<std::uint64_t> whole_number(const Json& value) {
  // Tested before the signed case so that values above the std::int64_t range are kept intact.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The bound is 2^53 - 1. Above it a double can no longer tell neighbouring whole numbers
    // apart, so the size could differ from the one written. The range test also has to come before
    // the cast, which is undefined for values that do not fit.
    if (number >= 0 && number <= 9007199254740991.0 && std::floor(number) == number) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::nullopt;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Fields are checked in the order url, sha256, sizeBytes, targetPath, and the first problem ends
// the parse. If the second entry has no url, the problem reads: item 1: "url" must be a string. An
// empty array gives an empty list, and unknown keys are ignored.
std::expected<std::vector<BatchFile>, std::string> parse_batch_files(std::string_view command, const Json& files) {
  const auto error = [&](std::size_t index, std::string_view problem) {
    return std::unexpected(argument_error(command, "files", item(index) + ": " + std::string(problem)));
  };
  if (!files.is_array()) return std::unexpected(argument_error(command, "files", "expected an array"));
  std::vector<BatchFile> out;
  out.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json& file = files[i];
    if (!file.is_object()) return error(i, "expected an object");
    // A missing key and a value of another type both give null, so they share one error message.
    // The pointer refers into `files` and copies nothing.
    const auto text = [&](const char* key) -> const Json* {
      const auto found = file.find(key);
      return found != file.end() && found->is_string() ? &*found : nullptr;
    };
    BatchFile entry;
    const Json* url = text("url");
    if (url == nullptr) return error(i, "\"url\" must be a string");
    entry.url = url->get<std::string>();
    // Only the scheme is checked here; the rest of the address is taken as it stands.
    if (!starts_with_ignoring_case(entry.url, "https://") && !starts_with_ignoring_case(entry.url, "http://")) {
      return error(i, "\"url\" must be an http or https address");
    }
    const Json* sha256 = text("sha256");
    const auto digest = sha256 != nullptr ? lower_hex_digest(sha256->get<std::string>()) : std::nullopt;
    if (!digest) return error(i, "\"sha256\" must be 64 hexadecimal digits");
    entry.sha256 = *digest;
    const auto size = file.find("sizeBytes");
    const auto bytes = size != file.end() ? whole_number(*size) : std::nullopt;
    if (!bytes) return error(i, "\"sizeBytes\" must be a whole number of bytes");
    entry.size_bytes = *bytes;
    const Json* target = text("targetPath");
    if (target == nullptr) return error(i, "\"targetPath\" must be a string");
    entry.target_path = target->get<std::string>();
    out.push_back(std::move(entry));
  }
  return out;
}

// `count` ties the modes to the files by position, so a shorter or longer array is refused as a
// whole. The mode texts themselves are not checked here.
std::expected<std::vector<std::optional<std::string>>, std::string> parse_batch_file_modes(std::string_view command,
                                                                                           const Json& modes,
                                                                                           std::size_t count) {
  if (!modes.is_array() || modes.size() != count) {
    return std::unexpected(argument_error(
        command, "fileModes", "expected an array with one entry per fetched file (" + std::to_string(count) + ")"));
  }
  std::vector<std::optional<std::string>> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].is_null()) {
      // A null still takes its place in the list, so that entry i keeps belonging to file i.
      out.emplace_back();
    } else if (modes[i].is_string()) {
      out.emplace_back(modes[i].get<std::string>());
    } else {
      return std::unexpected(argument_error(command, "fileModes", item(i) + ": expected a string or null"));
    }
  }
  return out;
}

// Only the type is checked: empty strings and duplicates pass through in their order.
std::expected<std::vector<std::string>, std::string> parse_batch_paths(std::string_view command, const Json& paths) {
  if (!paths.is_array()) return std::unexpected(argument_error(command, "paths", "expected an array"));
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i].is_string()) {
      return std::unexpected(argument_error(command, "paths", item(i) + ": expected a string"));
    }
    out.push_back(paths[i].get<std::string>());
  }
  return out;
}

Json fetch_verified_json(std::size_t files) { return Json{{"status", "verified"}, {"files", files}}; }

Json fetch_failure_json(const FetchFailure& failure) {
  const char* stage = failure.stage == FetchFailure::Stage::Download   ? "download"
                      : failure.stage == FetchFailure::Stage::Checksum ? "checksum"
                                                                       : "cancelled";
  // Absent details are written as null rather than left out, so the page finds the same keys
  // whatever the stage was.
  return Json{{"status", "failed"},
              {"index", failure.index},
              {"stage", stage},
              {"httpStatus", failure.http_status ? Json(*failure.http_status) : Json(nullptr)},
              {"body", text_or_null(failure.body)},
              {"actualSha256", text_or_null(failure.actual_sha256)},
              {"message", failure.message}};
}

Json commit_written_json(std::size_t written) { return Json{{"status", "written"}, {"written", written}}; }

// `code` is null in both stages; `message` carries the reason.
Json commit_failure_json(const CommitFailure& failure) {
  return Json{{"status", "failed"},
              {"index", failure.index},
              {"stage", failure.stage == CommitFailure::Stage::Write ? "write" : "cancelled"},
              {"message", failure.message},
              {"code", nullptr}};
}

}  // namespace vornix
