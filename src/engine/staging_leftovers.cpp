/*
 * Clears up staging files that a vanished process left beside a target, working on names inside an
 * open folder. Both functions list the folder and apply the same test, which reads the process id
 * from a name and checks that the process is gone. sweep_staging_leftovers then compares contents,
 * while release_second_staging_name compares file identity and removes at most one name.
 */
#include "engine/staging_leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/staging_names.hpp"
#include "platform/dir_calls.hpp"
#include "platform/process.hpp"

namespace vornix {
namespace {

// The bytes of a regular file in `dir`, or none.
std::optional<std::string> bytes_of(int dir, const std::string& name) {
  auto file = platform::open_read_at(dir, name);
  if (!file) return std::nullopt;
  const auto status = platform::status_of(file->get());
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  auto bytes = platform::read_all(file->get());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A staging name of `name` whose writer is gone.
bool is_dead_writers_staging(const std::string& entry, const std::string& name) {
  const auto owner = staging_owner(entry, name);
  // An id since reused by another process counts as alive, so its file stays for a later sweep.
  return owner && *owner != ::getpid() && !platform::process_exists(*owner);
}

}  // namespace

std::optional<std::string> sweep_staging_leftovers(int dir, const std::string& name) {
  const auto names = platform::names_in_directory(dir);
  if (!names) return std::nullopt;
  const std::string kept_name = recovered_copy_name(name);
  std::optional<std::string> target;
  std::optional<std::string> kept;
  bool read_once = false;
  std::optional<std::string> created;
  for (const std::string& entry : *names) {
    if (!is_dead_writers_staging(entry, name)) continue;
    const auto status = platform::status_at(dir, entry);
    if (!status || !S_ISREG(status->st_mode)) continue;
    const auto leftover = bytes_of(dir, entry);
    if (!leftover) continue;
    if (!read_once) {
      target = bytes_of(dir, name);
      kept = bytes_of(dir, kept_name);
      read_once = true;
    }
    // `leftover` holds a value here, so an absent target or kept copy does not compare equal to
    // it, even when the leftover is empty.
    if (leftover == target || leftover == kept) {
      (void)platform::remove_name_at(dir, entry);
    } else if (!kept && platform::rename_without_replacing_at(dir, entry, kept_name)) {
      // Later leftovers in this pass are compared with the new copy: equal ones are removed,
      // different ones stay.
      kept = leftover;
      created = kept_name;
    }
  }
  return created;
}

bool release_second_staging_name(int dir, const std::string& name, const struct stat& target) {
  if (!S_ISREG(target.st_mode) || target.st_nlink != 2) return false;
  const auto names = platform::names_in_directory(dir);
  if (!names) return false;
  for (const std::string& entry : *names) {
    if (!is_dead_writers_staging(entry, name)) continue;
    const auto status = platform::status_at(dir, entry);
    // Device and inode together identify the file, whatever its names.
    if (status && status->st_dev == target.st_dev && status->st_ino == target.st_ino) {
      return platform::remove_name_at(dir, entry).has_value();
    }
  }
  return false;
}

}  // namespace vornix
