/*
 * Fetches a list of files into memory with their digests checked, and separately puts a list of
 * contents on disk. The fetch is driven by three callbacks that share the downloads, the verified
 * flags and the lowest failure so far: chunks feed a file's digest and buffer, and the end of its
 * transfer gives the verdict. The commit stages all it can, flushes, renames in list order,
 * removes staging files left over and flushes the folders it renamed into. Both answer either the
 * whole result or a single failure that carries an index into the list.
 */
#include "engine/managed_batch.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "core/unicode.hpp"
#include "engine/atomic_write.hpp"
#include "engine/managed_file.hpp"
#include "platform/dir_calls.hpp"
#include "platform/http_download.hpp"

namespace vornix {
namespace {

// Memory set aside for a body before it arrives; larger ones grow as they come.
constexpr std::uint64_t kReservedAtMost = 16 * 1024 * 1024;
// The first bytes of a refused download the page gets, to read the server's error from.
constexpr std::size_t kRefusalBodyKept = 64 * 1024;

// One file's state between callbacks, kept at the same index as its request. The digest can cover
// more than `bytes` holds, because the chunk that goes over the size is hashed but not stored.
struct Download {
  Bytes bytes;
  Sha256Stream digest;
  bool cut_off = false;  // more bytes came than the file's size
};

FetchFailure fetch_failure(std::size_t index, FetchFailure::Stage stage, std::string message) {
  FetchFailure failure;
  failure.index = index;
  failure.stage = stage;
  failure.message = std::move(message);
  return failure;
}

FetchFailure checksum_failure(std::size_t index, const BatchFile& file, std::string actual) {
  auto failure = fetch_failure(index, FetchFailure::Stage::Checksum,
                               "Checksum mismatch: expected " + file.sha256 + ", got " + actual + ".");
  // Moved only now, after the message above has taken its copy of the text.
  failure.actual_sha256 = std::move(actual);
  return failure;
}

}  // namespace

std::expected<std::vector<Bytes>, FetchFailure> fetch_verified(std::span<const BatchFile> files, std::size_t parallel,
                                                               const std::atomic<bool>& cancelled,
                                                               const std::function<void(std::uint64_t)>& progress) {
  std::vector<HttpRequest> requests;
  requests.reserve(files.size());
  for (const BatchFile& file : files) {
    HttpRequest request;
    request.url = file.url;
    // The file's own size is enforced below, where the cut becomes a checksum failure.
    request.max_body_bytes = std::numeric_limits<std::uint64_t>::max();
    request.plain_http_anywhere = true;
    request.error_body_kept = kRefusalBodyKept;
    requests.push_back(std::move(request));
  }
  std::vector<Download> downloads(files.size());
  std::vector<bool> verified(files.size(), false);
  std::optional<FetchFailure> first_failure;  // the lowest index that failed so far
  std::uint64_t received = 0;
  // Transfers may end in any order, so the lower index wins: a failure at 5 followed by one at 2
  // leaves 2, and a later one at 7 changes nothing.
  const auto fail_at = [&](FetchFailure failure) {
    if (!first_failure || failure.index < first_failure->index) first_failure = std::move(failure);
  };

  platform::HttpManyHandler handler;
  // Files before the failed one stay wanted because one of them may still fail and take its place.
  // With a failure at 4, files 0 to 3 go on and those from 5 up are dropped.
  handler.wanted = [&](std::size_t index) {
    return !cancelled.load() && (!first_failure || index < first_failure->index);
  };
  handler.on_chunk = [&](std::size_t index, std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    Download& download = downloads[index];
    received += chunk.size();
    if (progress) progress(received);
    // Comes before the size check so that the digest reported for an overlong body includes the
    // chunk that went over.
    download.digest.update(chunk);
    // A body of exactly the stated size passes: with a size of 10 and 8 bytes held, a chunk of 2
    // fits and a chunk of 3 is cut off.
    if (download.bytes.size() + chunk.size() > files[index].size_bytes) {
      download.cut_off = true;
      return std::unexpected(std::string("The body is longer than the file's size."));
    }
    // The stated size is only a claim until the bytes come, so a file of 40 MiB reserves 16 MiB at
    // its first chunk, while one of 1 MiB reserves just that.
    if (download.bytes.empty()) download.bytes.reserve(std::min(files[index].size_bytes, kReservedAtMost));
    download.bytes.insert(download.bytes.end(), chunk.begin(), chunk.end());
    return {};
  };
  handler.on_end = [&](std::size_t index, std::expected<HttpResponse, std::string> outcome) {
    Download& download = downloads[index];
    // Tested before the outcome, so that a cut made by on_chunk is reported as a checksum mismatch
    // and not as a failed download.
    if (download.cut_off) return fail_at(checksum_failure(index, files[index], download.digest.finish_hex()));
    if (!outcome) {
      return fail_at(fetch_failure(index, FetchFailure::Stage::Download, std::move(outcome.error())));
    }
    // Integer division keeps the hundreds: 204 gives 2 and goes on to the digest, 304 gives 3 and
    // is refused.
    if (outcome->status / 100 != 2) {
      auto refused = fetch_failure(index, FetchFailure::Stage::Download,
                                   "The server answered " + std::to_string(outcome->status) + ".");
      refused.http_status = outcome->status;
      refused.body = unicode::to_valid_utf8(outcome->body);
      return fail_at(std::move(refused));
    }
    std::string actual = download.digest.finish_hex();
    // The digests are compared as text, so the list must spell them as finish_hex does; the same
    // digest in another letter case would not match. A body shorter than the stated size has no
    // check of its own and is judged here.
    if (actual != files[index].sha256) return fail_at(checksum_failure(index, files[index], std::move(actual)));
    verified[index] = true;
  };
  platform::http_get_many(requests, parallel, handler);

  // A cancel outranks a recorded failure, and it also discards a batch whose files were all
  // verified by the time the flag is read.
  if (cancelled.load()) {
    const auto open = std::find(verified.begin(), verified.end(), false);
    // Points at the first file not yet verified; with all of them verified, or an empty list, it
    // falls back to 0.
    const std::size_t index = open == verified.end() ? 0 : static_cast<std::size_t>(open - verified.begin());
    return std::unexpected(fetch_failure(index, FetchFailure::Stage::Cancelled, std::string(kBatchCancelledText)));
  }
  if (first_failure) return std::unexpected(std::move(*first_failure));
  std::vector<Bytes> out;
  out.reserve(downloads.size());
  for (Download& download : downloads) out.push_back(std::move(download.bytes));
  return out;
}

namespace {

// A folder the commit writes into, opened once for all its files.
struct CommitFolder {
  platform::UniqueFd dir;
  bool renamed_into = false;
};

// A file waiting for its rename: `staging` is its temporary name and `name` its final one, both
// inside `folder`. The pointer stays valid while more folders are added because the map owns each
// CommitFolder through a unique_ptr.
struct Staged {
  CommitFolder* folder;
  std::string staging;
  std::string name;
};

}  // namespace

std::expected<std::size_t, CommitFailure> commit_files(std::span<const CommitFile> files,
                                                       const std::atomic<bool>& cancelled) {
  std::map<std::string, std::unique_ptr<CommitFolder>> folders;  // by the folder's path
  std::vector<Staged> staged;
  staged.reserve(files.size());
  std::optional<CommitFailure> failure;

  // Every staging file first, with the checks of a single write, in list order.
  for (std::size_t i = 0; i < files.size() && !failure; ++i) {
    if (cancelled.load()) {
      failure = CommitFailure{
          .index = i, .stage = CommitFailure::Stage::Cancelled, .message = std::string(kBatchCancelledText)};
      break;
    }
    const auto write_failure = [&](std::string message) {
      failure = CommitFailure{.index = i, .stage = CommitFailure::Stage::Write, .message = std::move(message)};
    };
    const auto target = prepare_managed_write(files[i].target_path, files[i].file_mode);
    if (!target) {
      write_failure(target.error());
      break;
    }
    // Has to follow prepare_managed_write, which makes the folder if it is missing.
    auto opened = open_target_folder(target->path);
    if (!opened) {
      write_failure(opened.error());
      break;
    }
    // The key is the path's text, so one folder reached by two different paths gets two entries,
    // each with its own handle.
    const std::string folder_key = path_text(parent_of(target->path).value_or(std::filesystem::path()));
    auto& folder = folders[folder_key];
    // Only the first file of a folder hands over its handle. For later ones the entry's handle is
    // used, and `opened` supplies just the name.
    if (!folder) folder = std::make_unique<CommitFolder>(CommitFolder{std::move(opened->dir), false});
    auto staging = stage_write_at(folder->dir.get(), opened->name, files[i].contents, target->mode);
    if (!staging) {
      write_failure(staging.error());
      break;
    }
    staged.push_back({folder.get(), std::move(*staging), std::move(opened->name)});
  }

  // Durable together: one flush per file system instead of one per file. (A single write makes
  // no flush at all, so a failed flush fails nothing here either.)
  std::vector<dev_t> flushed;
  for (const auto& [key, folder] : folders) {
    const auto status = platform::status_of(folder->dir.get());
    // Folders on a device already flushed are skipped. One whose status cannot be read is flushed
    // anyway, as its device is unknown.
    if (status && std::find(flushed.begin(), flushed.end(), status->st_dev) != flushed.end()) continue;
    if (status) flushed.push_back(status->st_dev);
    (void)platform::flush_file_system(folder->dir.get());
  }

  // Then the renames, in order; a cancel or a failed rename ends them.
  std::size_t renamed = 0;
  // Runs after a staging failure too: if file 3 could not be staged, files 0 to 2 are still
  // renamed and failure 3 is answered. A cancel or failed rename here replaces that failure with
  // its own, lower index. So a cancel seen while staging file 3, with the flag still set, is
  // answered as index 0 and nothing is renamed.
  for (; renamed < staged.size(); ++renamed) {
    Staged& file = staged[renamed];
    if (cancelled.load()) {
      failure = CommitFailure{
          .index = renamed, .stage = CommitFailure::Stage::Cancelled, .message = std::string(kBatchCancelledText)};
      break;
    }
    if (auto done = rename_staged_at(file.folder->dir.get(), file.staging, file.name); !done) {
      failure = CommitFailure{.index = renamed, .stage = CommitFailure::Stage::Write, .message = done.error()};
      ++renamed;  // its staging file is already gone
      break;
    }
    file.folder->renamed_into = true;
  }
  for (std::size_t i = renamed; i < staged.size(); ++i) {
    (void)platform::remove_name_at(staged[i].folder->dir.get(), staged[i].staging);
  }
  // The renames themselves made durable: each folder once.
  for (const auto& [key, folder] : folders) {
    if (folder->renamed_into) (void)platform::flush_to_storage(folder->dir.get());
  }
  // Reached after the cleanup and the folder flushes, so a failure leaves the files renamed before
  // it flushed as well. A count is answered only when the whole list was written.
  if (failure) return std::unexpected(std::move(*failure));
  return staged.size();
}

}  // namespace vornix
