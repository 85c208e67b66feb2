// Writes and reads of local files: the plain atomic write (staging file + rename), the
// conditional project write (replace only what still has an expected digest, or create only
// what is still absent), the safe read of a project file and its digest.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {

inline constexpr std::string_view kFileModeError =
    "file_mode must be a 3-digit octal permission string, with optional leading 0.";

// Three octal digits, or four with a leading 0. Absent: no mode.
std::expected<std::optional<mode_t>, std::string> parse_file_mode(const std::optional<std::string>& text);

// Sets the permission bits of the file at `path` (following links). Failure: the bare
// system error text.
std::expected<void, std::string> apply_file_mode(const std::filesystem::path& path, std::optional<mode_t> mode);

// The fixed staging name of the plain write: the target's name followed by ".tmp". None when
// the target has no file name.
std::optional<std::filesystem::path> plain_staging_path(const std::filesystem::path& target);

// The plain write once every path check is done: write the staging file, rename it over the
// target, give it the mode. The staging name is never followed through a link: a link or a
// stale file found there is replaced, not written through.
std::expected<void, std::string> write_staged_then_rename(const std::filesystem::path& staging,
                                                          const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode);

// Plain atomic write of `target` through its ".tmp" staging name.
std::expected<void, std::string> write_via_staging_rename(const std::filesystem::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode);

// A project file opened read-only, or std::nullopt when it is absent.
using SafeOpen = std::expected<std::optional<platform::UniqueFd>, std::string>;
// The digest of a project file, or std::nullopt when it is absent.
using SafeDigest = std::expected<std::optional<std::string>, std::string>;

// Opens a regular, singly linked, non-link project file reached without symbolic links.
SafeOpen open_project_file_safely(std::string_view projects_root, const std::filesystem::path& target);

// SHA-256 (64 lower-case hex characters) of a project file opened safely.
SafeDigest hash_project_file(std::string_view projects_root, const std::filesystem::path& target);

// Flushes the folder that holds `path` to permanent storage; failures are ignored.
void flush_parent_directory(const std::filesystem::path& path);

// Creates a folder and its missing ancestors (0777 reduced by the umask); an existing folder
// is success. Failure: the bare system error text.
std::expected<void, std::string> create_dir_all(const std::filesystem::path& path);

// The one lock held by both project writes. It becomes unusable when a holder ends by an
// exception, as the write it guarded may have stopped half way.
class ProjectWriteLock {
 public:
  class Guard {
   public:
    explicit Guard(ProjectWriteLock& lock);
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    ProjectWriteLock* lock_;
    std::unique_lock<std::mutex> held_;
    int exceptions_at_entry_;
  };

  // None when the lock is unusable.
  std::optional<Guard> acquire();

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

ProjectWriteLock& project_write_lock();

// Takes the next number of the process-wide staging sequence (starts at 0).
std::uint64_t next_conditional_staging_number();

struct WriteResult {
  std::filesystem::path target_path;
  std::size_t size_bytes = 0;
};

Json write_result_json(const WriteResult& result);

// Observation points inside the replace branch, for tests that change the target at the
// moments the write must defend against. Empty in normal use.
struct ConditionalWriteProbes {
  std::function<void()> before_exchange;  // after the digest check, before the exchange
  std::function<void()> after_exchange;   // right after the exchange
};

// The conditional project write: replaces the target only while it still has
// `expected_sha256`, or creates it only while it is absent (no expected digest). The file
// mode text is parsed after the digest is checked.
std::expected<WriteResult, std::string> write_if_sha256(std::string_view projects_root, std::string_view target,
                                                        std::span<const std::uint8_t> contents,
                                                        const std::optional<std::string>& file_mode,
                                                        const std::optional<std::string>& expected_sha256,
                                                        const ConditionalWriteProbes& probes = {});

}  // namespace vornix
