/*
 * Turns POSIX file calls into results that hold either a value or the errno. Opens go through
 * open_path, which refuses a NUL byte, adds close-on-exec and retries interruptions, and the
 * descriptor it returns is owned by a UniqueFd. read_capped and read_all share one read loop and
 * differ in its limit. Writing does not flush: a caller that needs data to survive a crash must
 * call the flush functions itself, for the file and for its directory.
 */
#include "platform/fs_calls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vornix::platform {
namespace {

// Makes the call once, with no retry after EINTR. This matters for close: Linux has freed the
// descriptor even then, and a second close could hit a number already reused by another thread.
template <typename Call>
SysStatus status_of_call(Call&& call) {
  if (call() != 0) return std::unexpected(errno);
  return {};
}

SysResult<UniqueFd> open_path(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// Appends what `fd` reads to `out` until the end, or until `out` holds more than `limit` bytes.
SysStatus read_until(int fd, std::size_t limit, std::string& out) {
  char buffer[65536];
  // A size equal to the limit still reads once more, which separates an exact fit from a longer
  // file. The result can exceed the limit by up to one buffer: with a limit of 100, a single read
  // may bring 65536 bytes and end the loop. With SIZE_MAX only the end of the file or an error
  // stops it.
  while (out.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Closes the descriptor held so far and discards any close error; close_now is the way to learn of
// one. The self-assignment test keeps the object's own descriptor from being closed.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller becomes responsible for closing the returned descriptor, and this object is left
// empty.
int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool has_embedded_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

SysResult<struct stat> status_no_follow(const std::filesystem::path& path) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

SysResult<struct stat> status_follow(const std::filesystem::path& path) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

SysResult<struct stat> status_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  return st;
}

SysResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  // With a null buffer realpath allocates the result with malloc, hence std::free. Every part of
  // the path must exist, or the call fails.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::filesystem::path(resolved.get());
}

SysResult<UniqueFd> open_read_no_follow(const std::filesystem::path& path) {
  return open_path(path, O_RDONLY | O_NOFOLLOW);
}

SysResult<UniqueFd> open_read(const std::filesystem::path& path) { return open_path(path, O_RDONLY); }

SysResult<UniqueFd> create_exclusive(const std::filesystem::path& path) {
  // O_EXCL with O_CREAT never follows a link at the name, dangling or not.
  return open_path(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

SysStatus write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A short write moves the offset on: if 4 of 10 bytes were taken, the next call starts at byte
    // 4 with 6 left. An empty span makes no write at all.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

SysStatus close_now(UniqueFd& fd) {
  // Released before the close, so the object is empty even if closing fails and its destructor
  // does not close again. An already empty object gives EBADF.
  return status_of_call([&] { return ::close(fd.release()); });
}

SysStatus write_file_no_follow(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // O_TRUNC drops the old content at the open, so a failed write leaves a short file behind. The
  // mode applies only to a newly created file.
  auto file = open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!file) return std::unexpected(file.error());
  if (auto written = write_all(file->get(), bytes); !written) return written;
  return close_now(*file);
}

SysResult<std::string> read_capped(const std::filesystem::path& path, std::size_t limit) {
  // With O_NONBLOCK a FIFO without a writer opens at once and reads as empty; one whose writer has
  // sent nothing yet gives EAGAIN as an error.
  auto file = open_path(path, O_RDONLY | O_NONBLOCK);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  if (auto read = read_until(file->get(), limit, bytes); !read) return std::unexpected(read.error());
  return bytes;
}

SysResult<std::string> read_all(int fd) {
  std::string out;
  struct stat st {};
  // The size only saves reallocations. It may be 0 or out of date, so the loop below still reads
  // to the real end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  if (auto read = read_until(fd, SIZE_MAX, out); !read) return std::unexpected(read.error());
  return out;
}

// An empty buffer also gives 0, so the caller needs a non-empty one to recognise the end.
SysResult<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

SysStatus seek_to_start(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(errno);
  return {};
}

SysStatus flush_to_storage(int fd) {
  return status_of_call([&] { return ::fsync(fd); });
}

SysStatus flush_file_system(int fd) {
  return status_of_call([&] { return ::syncfs(fd); });
}

// O_DIRECTORY makes anything but a directory, or a link to one, fail with ENOTDIR.
SysStatus flush_directory(const std::filesystem::path& directory) {
  auto fd = open_path(directory, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return flush_to_storage(fd->get());
}

SysStatus change_mode(const std::filesystem::path& path, mode_t mode) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  return status_of_call([&] { return ::chmod(path.c_str(), mode); });
}

// Acts on the open file whatever its name now leads to, and the umask does not reduce the bits.
SysStatus change_mode(int fd, mode_t mode) {
  return status_of_call([&] { return ::fchmod(fd, mode); });
}

// Both paths must lie on the same file system; otherwise the call fails with EXDEV and nothing is
// copied instead.
SysStatus rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to)) return std::unexpected(EINVAL);
  return status_of_call([&] { return ::rename(from.c_str(), to.c_str()); });
}

SysStatus rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to)) return std::unexpected(EINVAL);
  // The kernel checks and moves in one step, so no other process can take the name in between.
  return status_of_call([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
}

SysStatus remove_name(const std::filesystem::path& path) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  return status_of_call([&] { return ::unlink(path.c_str()); });
}

// Makes the last level only: a missing parent gives ENOENT, and an existing name gives EEXIST.
SysStatus make_directory(const std::filesystem::path& path) {
  if (has_embedded_nul(path)) return std::unexpected(EINVAL);
  return status_of_call([&] { return ::mkdir(path.c_str(), 0777); });
}

}  // namespace vornix::platform
