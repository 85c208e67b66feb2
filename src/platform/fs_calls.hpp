// Thin wrappers of the file-system calls the path rules and the writes depend on, named for
// what they guarantee. Every call answers the system's error number on failure; a path with
// an embedded NUL byte is refused with EINVAL before it reaches the system.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vornix::platform {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

using Errno = int;
template <typename T>
using SysResult = std::expected<T, Errno>;
using SysStatus = std::expected<void, Errno>;

bool has_embedded_nul(const std::filesystem::path& path);

// Status of the path itself (a link is reported as a link).
SysResult<struct stat> status_no_follow(const std::filesystem::path& path);
// Status of what the path leads to.
SysResult<struct stat> status_follow(const std::filesystem::path& path);
// Status of an open file.
SysResult<struct stat> status_of(int fd);

// Absolute path with every link resolved (realpath).
SysResult<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Read-only, close-on-exec; a symbolic link at the last name makes the open fail.
SysResult<UniqueFd> open_read_no_follow(const std::filesystem::path& path);
// Read-only, close-on-exec, following links.
SysResult<UniqueFd> open_read(const std::filesystem::path& path);
// Creates a new file that must not exist yet (no name, link or dangling link there);
// write-only, close-on-exec, permission bits 0666 reduced by the umask.
SysResult<UniqueFd> create_exclusive(const std::filesystem::path& path);

// Closes now and reports the close's own failure (a delayed write error shows up there).
SysStatus close_now(UniqueFd& fd);

// Writes every byte (retrying short writes and interruptions).
SysStatus write_all(int fd, std::span<const std::uint8_t> bytes);
// Reads the file to its end.
SysResult<std::string> read_all(int fd);
// Reads what is there, up to `buffer`'s size (retrying interruptions); 0 at the end.
SysResult<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer);

// Creates or truncates the file at `path` (never through a link at the last name; 0666
// reduced by the umask), writes every byte and closes it, reporting a failed close too.
SysStatus write_file_no_follow(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Reads the file at `path` (following links; opening a FIFO does not block) until its end or
// until more than `limit` bytes have arrived, so an endless or growing file cannot exhaust
// memory. A result longer than `limit` means the file is.
SysResult<std::string> read_capped(const std::filesystem::path& path, std::size_t limit);
// Moves the file position back to the start.
SysStatus seek_to_start(int fd);

// Flushes file data and metadata to permanent storage.
SysStatus flush_to_storage(int fd);
// Flushes every file of the file system holding `fd` to permanent storage at once (one
// journal commit for many files written before it).
SysStatus flush_file_system(int fd);
// Opens the directory read-only and flushes it to permanent storage.
SysStatus flush_directory(const std::filesystem::path& directory);

// Sets permission bits; the path form follows links.
SysStatus change_mode(const std::filesystem::path& path, mode_t mode);
SysStatus change_mode(int fd, mode_t mode);

// Moves `from` over `to`, replacing what `to` names (never following a link at `to`).
SysStatus rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves `from` to `to` only while nothing has the name `to` (EEXIST otherwise). File systems
// that cannot make that check answer EINVAL and nothing moves.
SysStatus rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a name (a file or a link, never a directory).
SysStatus remove_name(const std::filesystem::path& path);
// Creates one directory, permission bits 0777 reduced by the umask.
SysStatus make_directory(const std::filesystem::path& path);

}  // namespace vornix::platform
