// A batch of managed files fetched and written together: what the page asks for and what the
// batch commands answer, as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vornix {

// One file of a batch: where it is downloaded from, its digest (lower-case hex) and size, and
// where it is written.
struct BatchFile {
  std::string url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::string target_path;
};

// The "files" argument: objects {url (http or https), sha256 (64 hex digits, any case),
// sizeBytes (a whole number, 0 or more), targetPath}. Failure: the argument error text.
std::expected<std::vector<BatchFile>, std::string> parse_batch_files(std::string_view command, const Json& files);

// The "fileModes" argument: a string or null per file, `count` of them.
std::expected<std::vector<std::optional<std::string>>, std::string> parse_batch_file_modes(std::string_view command,
                                                                                           const Json& modes,
                                                                                           std::size_t count);

// The "paths" argument: strings.
std::expected<std::vector<std::string>, std::string> parse_batch_paths(std::string_view command, const Json& paths);

// Why a fetch ended without every file verified.
struct FetchFailure {
  enum class Stage { Download, Checksum, Cancelled };
  std::size_t index = 0;
  Stage stage = Stage::Download;
  std::optional<long> http_status;           // a download answered with a non-2xx status
  std::optional<std::string> body;           // that answer's first bytes (valid UTF-8)
  std::optional<std::string> actual_sha256;  // a checksum failure's digest of what arrived
  std::string message;
};

// Why a commit ended before every file was written (the files before `index` are written).
struct CommitFailure {
  enum class Stage { Write, Cancelled };
  std::size_t index = 0;
  Stage stage = Stage::Write;
  std::string message;  // a write's message is the one a single atomic write gives
};

Json fetch_verified_json(std::size_t files);
Json fetch_failure_json(const FetchFailure& failure);
Json commit_written_json(std::size_t written);
Json commit_failure_json(const CommitFailure& failure);

inline constexpr std::string_view kBatchCancelledText = "The batch was cancelled.";

}  // namespace vornix
