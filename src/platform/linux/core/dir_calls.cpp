/*
 * Performs file-system work relative to an open directory descriptor, which keeps meaning the same
 * directory even when its path is renamed. open_directory supplies a starting descriptor. Single
 * names go through openat, where O_NOFOLLOW guards only the last name, while relative paths go
 * through openat2, where the kernel keeps the whole lookup below the directory. Failures come back
 * as errno values. remove_tree_at and remove_directory_contents call each other to delete a tree
 * from the leaves up.
 */
#include "platform/dir_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vornix::platform {
namespace {

// A C string ends at the first NUL, so without this test a name "a", NUL, "b" would act on "a".
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// For calls that answer 0 on success and set errno otherwise. The call is repeated after EINTR, so
// it must be one that can be issued again.
template <typename Call>
SysStatus checked(Call&& call) {
  int result = 0;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(errno);
  return {};
}

// The mode matters only together with O_CREAT. Names should be relative: openat ignores the
// directory for an absolute one.
SysResult<UniqueFd> open_checked(int dir, const std::string& name, int flags, mode_t mode = 0) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  int fd = -1;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

SysResult<UniqueFd> open_beneath(int dir, const std::string& relative, std::uint64_t flags, std::uint64_t resolve) {
  if (has_nul(relative)) return std::unexpected(EINVAL);
  // Zeroing leaves the mode at 0, which openat2 demands when no file is created.
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = resolve;
  long fd = -1;
  do {
    // A kernel without openat2 answers ENOSYS; that reaches the caller as an error, with no
    // fallback to a weaker lookup.
    fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(static_cast<int>(fd));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The names are collected before the first removal, so deleting does not disturb the listing. The
// first failure stops the work and leaves the remaining entries.
SysStatus remove_directory_contents(int dir) {
  auto names = names_in_directory(dir);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    if (auto removed = remove_tree_at(dir, name); !removed) return removed;
  }
  return {};
}

}  // namespace

// Links in the earlier parts of the path are followed; only the last name may not be one.
SysResult<UniqueFd> open_directory(const std::filesystem::path& path) {
  return open_checked(AT_FDCWD, path.string(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

SysResult<UniqueFd> open_directory_beneath(int dir, const std::string& relative) {
  return open_beneath(dir, relative, O_RDONLY | O_DIRECTORY, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
}

// O_PATH yields a descriptor that marks a place and cannot be read or written, so a FIFO there
// does not block the open.
SysResult<UniqueFd> open_location_beneath_no_links(int dir, const std::string& relative) {
  return open_beneath(dir, relative, O_PATH, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
}

SysResult<UniqueFd> open_read_at(int dir, const std::string& name) {
  return open_checked(dir, name, O_RDONLY | O_NOFOLLOW);
}

SysResult<UniqueFd> open_append_at(int dir, const std::string& name) {
  return open_checked(dir, name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0666);
}

// Links are followed here as long as they stay below the directory; one that leads out, or has an
// absolute target, makes the call fail with EXDEV.
SysResult<UniqueFd> open_location_beneath(int dir, const std::string& relative) {
  return open_beneath(dir, relative, O_PATH, RESOLVE_BENEATH);
}

SysResult<UniqueFd> create_file_at(int dir, const std::string& name, mode_t mode) {
  // O_EXCL with O_CREAT never follows a link at the name, dangling or not.
  return open_checked(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// Without O_EXCL an existing file is opened with its content kept, and the mode applies only to a
// file created here.
SysResult<UniqueFd> open_or_create_file_at(int dir, const std::string& name, mode_t mode) {
  return open_checked(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW, mode);
}

// LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK. The lock belongs to the open
// file and ends when its last descriptor is closed.
SysStatus lock_exclusive_now(int fd) {
  return checked([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}

SysStatus make_directory_at(int dir, const std::string& name, mode_t mode) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  return checked([&] { return ::mkdirat(dir, name.c_str(), mode); });
}

SysStatus make_symlink_at(const std::string& target, int dir, const std::string& name) {
  if (has_nul(target) || has_nul(name)) return std::unexpected(EINVAL);
  return checked([&] { return ::symlinkat(target.c_str(), dir, name.c_str()); });
}

SysResult<std::string> read_symlink_at(int dir, const std::string& name) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
  if (n < 0) return std::unexpected(errno);
  // readlinkat cuts a long target without an error, so a full buffer cannot be told from a cut
  // one. Targets of up to 4095 bytes are returned.
  if (static_cast<std::size_t>(n) == target.size()) return std::unexpected(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(n));
  return target;
}

SysResult<struct stat> status_at(int dir, const std::string& name) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return st;
}

SysStatus rename_over_at(int dir, const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return std::unexpected(EINVAL);
  return checked([&] { return ::renameat(dir, from.c_str(), dir, to.c_str()); });
}

SysStatus rename_without_replacing_at(int dir, const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return std::unexpected(EINVAL);
  return checked([&] { return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE); });
}

// With flags 0 a symbolic link is itself given the second name, not the file it leads to.
SysStatus link_at(int dir, const std::string& existing, const std::string& name) {
  if (has_nul(existing) || has_nul(name)) return std::unexpected(EINVAL);
  return checked([&] { return ::linkat(dir, existing.c_str(), dir, name.c_str(), 0); });
}

// Both names must exist; they trade places in one step, with no moment at which either is missing.
SysStatus exchange_at(int dir, const std::string& a, const std::string& b) {
  if (has_nul(a) || has_nul(b)) return std::unexpected(EINVAL);
  return checked([&] { return ::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE); });
}

SysStatus remove_name_at(int dir, const std::string& name) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  return checked([&] { return ::unlinkat(dir, name.c_str(), 0); });
}

// A missing name counts as success, and a link is removed without touching its target. One
// directory descriptor stays open for each level of depth.
SysStatus remove_tree_at(int dir, const std::string& name) {
  auto st = status_at(dir, name);
  if (!st) return st.error() == ENOENT ? SysStatus{} : std::unexpected(st.error());
  if (S_ISDIR(st->st_mode)) {
    // If a link replaces the directory after the status check, this open fails and the link's
    // target is not emptied.
    auto inner = open_checked(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!inner) return std::unexpected(inner.error());
    if (auto emptied = remove_directory_contents(inner->get()); !emptied) return emptied;
    return checked([&] { return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR); });
  }
  return remove_name_at(dir, name);
}

SysResult<std::vector<std::string>> names_in_directory(int dir) {
  // fdopendir takes over the descriptor it is given, so it gets a copy.
  auto copy = open_checked(dir, ".", O_RDONLY | O_DIRECTORY);
  if (!copy) return std::unexpected(copy.error());
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(copy->get()));
  if (!stream) return std::unexpected(errno);
  // Given up only after fdopendir succeeded: before that the copy must still close the descriptor,
  // and afterwards closedir does, so keeping it would close it twice.
  copy->release();
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) return std::unexpected(errno);
  return names;
}

SysStatus rewind_file(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace vornix::platform
