// A batch of managed files: every file downloaded and checked before any is written, then all
// written together. The fetch holds the verified bytes in memory; the commit writes them with
// the checks and the write of a single managed-file write (engine/managed_file.hpp), made
// durable in bulk.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/managed_batch.hpp"

namespace vornix {

// Downloads at most `parallel` files at a time over reused connections, hashing while the
// bytes arrive, and answers every file's bytes once all of them match their digests. A body
// longer than its file's size is cut off there and fails as a checksum mismatch (its digest is
// then of the bytes that had arrived). The failure answered is the first in list order, as if
// the files were fetched one after the other; it stops the downloads of later files. Once
// `cancelled` is set the fetch stops and answers the Cancelled stage. `progress` receives the
// bytes received in the whole batch so far, on the calling thread.
std::expected<std::vector<Bytes>, FetchFailure> fetch_verified(std::span<const BatchFile> files, std::size_t parallel,
                                                               const std::atomic<bool>& cancelled,
                                                               const std::function<void(std::uint64_t)>& progress);

struct CommitFile {
  std::string target_path;
  std::optional<std::string> file_mode;
  std::span<const std::uint8_t> contents;
};

// Writes every file in list order, each exactly as a single managed-file write would (same
// checks, same staging and rename, same error texts): the staging files are written first, made
// durable together, then renamed in order, and each folder written into is flushed once. Before
// each rename `cancelled` is read; once set, nothing more is renamed. On a failure the files
// before it stay written and the leftover staging files are removed. Answers the count written.
std::expected<std::size_t, CommitFailure> commit_files(std::span<const CommitFile> files,
                                                       const std::atomic<bool>& cancelled);

}  // namespace vornix
