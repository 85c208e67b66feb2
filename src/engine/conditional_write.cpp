#include "engine/conditional_write.hpp"

#include <cerrno>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "engine/held_root.hpp"
#include "engine/path_policy.hpp"
#include "engine/project_read.hpp"
#include "engine/staging_leftovers.hpp"
#include "engine/staging_names.hpp"
#include "engine/write_lock.hpp"
#include "platform/dir_calls.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> bare(int error_number) { return std::unexpected(os_error_text(error_number)); }

// What the conditional staging name holds while a write is under way. Removes the staging
// file on every failure while it holds only the new contents; once it holds a file that
// was in the target (`displaced`), it stays.
class ConditionalStaging {
 public:
  ConditionalStaging(int dir, std::string name, fs::path path)
      : dir_(dir), name_(std::move(name)), path_(std::move(path)) {}
  ConditionalStaging(const ConditionalStaging&) = delete;
  ConditionalStaging& operator=(const ConditionalStaging&) = delete;
  ~ConditionalStaging() {
    if (armed_ && !displaced_) (void)platform::remove_name_at(dir_, name_);
  }

  const std::string& name() const { return name_; }
  const fs::path& path() const { return path_; }
  void arm() { armed_ = true; }
  void set_displaced(bool displaced) { displaced_ = displaced; }
  // The staging name is gone or was handed over; nothing is left to clean up.
  void forget() { armed_ = false; }

 private:
  int dir_;
  std::string name_;
  fs::path path_;
  bool armed_ = false;
  bool displaced_ = false;
};

// Moves the staging file to the target's name only while that name is free, in one step: no
// moment exists in which the file has both names. A file system without that rename gets a
// hard link (which never replaces a name either) and the removal of the staging name.
platform::SysStatus commit_new_name(int dir, const std::string& staging, const std::string& name) {
  auto moved = platform::rename_without_replacing_at(dir, staging, name);
  if (moved || moved.error() != EINVAL) return moved;
  if (auto linked = platform::link_at(dir, staging, name); !linked) return linked;
  return platform::remove_name_at(dir, staging);
}

}  // namespace

std::uint64_t next_conditional_staging_number() { return next_staging_number(); }

std::expected<WriteResult, std::string> write_if_sha256(std::string_view projects_root, std::string_view target,
                                                        std::span<const std::uint8_t> contents,
                                                        const std::optional<std::string>& file_mode,
                                                        const std::optional<std::string>& expected_sha256,
                                                        const ConditionalWriteProbes& probes) {
  using Failure = std::unexpected<std::string>;
  if (expected_sha256 && !is_sha256_hex(*expected_sha256)) {
    return Failure("expected_sha256 must be a lowercase SHA-256 value or null.");
  }
  const auto mode = parse_file_mode(file_mode);
  if (!mode) return Failure(mode.error());
  auto guard = project_write_lock().acquire();
  if (!guard) return Failure("The conditional project write lock is unavailable.");

  const auto place = locate_project_target(projects_root, target);
  if (!place) return Failure(place.error());
  const fs::path& effective = place->effective;
  if (auto walk = check_symlink_free_walk(projects_root, effective); !walk) return Failure(walk.error());

  const auto parent = parent_of(effective);
  if (!parent) return Failure("Target path must include a parent directory.");
  const auto name = file_name_of(effective);
  if (!name) return Failure("Target path must include a file name.");
  // From here on the work goes through the root's handle and the handle of the target's
  // folder, never through a path: a folder swapped for a link cannot redirect it.
  auto root = open_or_make_held_root(place->root);
  if (!root) return bare(root.error());
  auto folder = hold_parent_beneath(root->get(), place->below, true);
  if (!folder) return bare(folder.error());
  const int dir = folder->dir.get();
  if (auto checked = resolve_project_target(projects_root, parent->native()); !checked) {
    return Failure(checked.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, effective); !walk) return Failure(walk.error());

  // Once the write has landed, leftovers of earlier writes that were cut off are cleared.
  const auto landed = [&]() {
    const auto kept = sweep_staging_leftovers(dir, folder->name);
    return WriteResult{effective, contents.size(), kept ? std::optional<fs::path>(*parent / *kept) : std::nullopt};
  };
  const std::string staging_text = staging_name(*name, StagingKind::Conditional, next_staging_number());
  ConditionalStaging staging(dir, staging_text, *parent / staging_text);
  if (auto checked = resolve_project_target(projects_root, staging.path().native()); !checked) {
    return Failure(checked.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, staging.path()); !walk) return Failure(walk.error());

  {
    auto file = platform::create_file_at(dir, staging.name(), 0666);
    if (!file) return Failure(os_error_text("Could not create the conditional staging file", file.error()));
    staging.arm();
    if (auto written = platform::write_all(file->get(), contents); !written) {
      return Failure(os_error_text("Could not write the conditional staging file", written.error()));
    }
    if (auto flushed = platform::flush_to_storage(file->get()); !flushed) {
      return Failure(os_error_text("Could not flush the conditional staging file", flushed.error()));
    }
    if (*mode) {
      if (auto changed = platform::change_mode(file->get(), **mode); !changed) return bare(changed.error());
    }
  }
  if (auto walk = check_symlink_free_walk(projects_root, effective); !walk) return Failure(walk.error());
  if (probes.before_commit) probes.before_commit();

  if (expected_sha256) {
    const std::string& expected = *expected_sha256;
    const auto current = hash_project_file(projects_root, effective);
    if (!current) return Failure(current.error());
    if (!*current || **current != expected) {
      return Failure("FILE_PRECONDITION_FAILED: expected " + expected + ", found " +
                     (*current ? **current : std::string("missing")) + ".");
    }
    const auto staged = platform::status_at(dir, staging.name());
    if (!staged) return Failure(os_error_text("Could not inspect the project file", staged.error()));
    if (!is_single_regular_file(*staged)) return Failure(std::string(kNotSingleRegularFile));
    const dev_t staged_device = staged->st_dev;
    const ino_t staged_inode = staged->st_ino;
    if (auto walk = check_symlink_free_walk(projects_root, effective); !walk) return Failure(walk.error());

    if (probes.before_exchange) probes.before_exchange();
    if (platform::has_embedded_nul(staging.path()) || platform::has_embedded_nul(effective)) {
      return Failure("Project path contains an embedded NUL byte.");
    }
    if (auto exchanged = platform::exchange_at(dir, staging.name(), folder->name); !exchanged) {
      return Failure(os_error_text("Atomic project-file exchange failed", exchanged.error()));
    }
    staging.set_displaced(true);
    (void)platform::flush_to_storage(dir);
    if (probes.after_exchange) probes.after_exchange();

    const auto displaced = hash_project_file(projects_root, staging.path());
    if (displaced && *displaced && **displaced == expected) {
      if (auto removed = platform::remove_name_at(dir, staging.name()); !removed) {
        return Failure(os_error_text("Could not remove the displaced project file", removed.error()));
      }
      staging.forget();
      (void)platform::flush_to_storage(dir);
      return landed();
    }

    // The target changed between the digest check and the exchange. If the target still
    // holds exactly the file just staged, undo the exchange; otherwise touch nothing more.
    const std::string new_digest = sha256_hex(contents);
    const auto now = platform::status_at(dir, folder->name);
    bool still_ours =
        now && is_single_regular_file(*now) && now->st_dev == staged_device && now->st_ino == staged_inode;
    if (still_ours) {
      const auto target_digest = hash_project_file(projects_root, effective);
      still_ours = target_digest && *target_digest && **target_digest == new_digest;
    }
    if (!still_ours) {
      return Failure(
          "FILE_PRECONDITION_FAILED: the project file changed at commit time; the external target was preserved "
          "and the displaced file remains at " +
          path_text(staging.path()) + ".");
    }
    if (auto exchanged = platform::exchange_at(dir, staging.name(), folder->name); !exchanged) {
      return Failure(os_error_text("Atomic project-file exchange failed", exchanged.error()));
    }
    staging.set_displaced(false);
    (void)platform::flush_to_storage(dir);
    staging.forget();
    if (auto removed = platform::remove_name_at(dir, staging.name()); !removed) {
      return Failure(os_error_text("Could not remove the rejected staging file", removed.error()));
    }
    return Failure("FILE_PRECONDITION_FAILED: the project file changed at commit time.");
  }

  if (const auto status = platform::status_at(dir, folder->name); status) {
    return Failure("FILE_PRECONDITION_FAILED: expected the target to be absent.");
  } else if (status.error() != ENOENT) {
    return bare(status.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, effective); !walk) return Failure(walk.error());
  if (auto committed = commit_new_name(dir, staging.name(), folder->name); !committed) {
    if (committed.error() == EEXIST) return Failure("FILE_PRECONDITION_FAILED: expected the target to be absent.");
    return bare(committed.error());
  }
  staging.forget();
  (void)platform::flush_to_storage(dir);
  return landed();
}

}  // namespace vornix
