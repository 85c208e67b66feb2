#include "engine/conditional_write.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "engine/directories.hpp"
#include "engine/path_policy.hpp"
#include "engine/project_read.hpp"
#include "engine/write_lock.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> bare(int error_number) { return std::unexpected(os_error_text(error_number)); }

std::atomic<std::uint64_t> conditional_staging_sequence{0};

// What the conditional staging path holds while a write is under way. Removes the staging
// file on every failure while it holds only the new contents; once it holds a file that
// was in the target (`displaced`), it stays.
class ConditionalStaging {
 public:
  explicit ConditionalStaging(fs::path path) : path_(std::move(path)) {}
  ConditionalStaging(const ConditionalStaging&) = delete;
  ConditionalStaging& operator=(const ConditionalStaging&) = delete;
  ~ConditionalStaging() {
    if (armed_ && !displaced_) (void)platform::remove_name(path_);
  }

  const fs::path& path() const { return path_; }
  void arm() { armed_ = true; }
  void set_displaced(bool displaced) { displaced_ = displaced; }
  // The staging name is gone or was handed over; nothing is left to clean up.
  void forget() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = false;
  bool displaced_ = false;
};

}  // namespace

std::uint64_t next_conditional_staging_number() { return conditional_staging_sequence.fetch_add(1); }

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

  auto effective = resolve_project_target(projects_root, target);
  if (!effective) return Failure(effective.error());
  if (auto walk = check_symlink_free_walk(projects_root, *effective); !walk) return Failure(walk.error());

  const auto parent = parent_of(*effective);
  if (!parent) return Failure("Target path must include a parent directory.");
  if (auto made = create_dir_all(*parent); !made) return Failure(made.error());
  if (auto checked = resolve_project_target(projects_root, parent->native()); !checked) {
    return Failure(checked.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, *effective); !walk) return Failure(walk.error());

  const std::uint64_t sequence = next_conditional_staging_number();
  const auto name = file_name_of(*effective);
  if (!name) return Failure("Target path must include a file name.");
  ConditionalStaging staging(*parent / ("." + *name + ".vornix-conditional-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(sequence) + ".tmp"));
  if (auto checked = resolve_project_target(projects_root, staging.path().native()); !checked) {
    return Failure(checked.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, staging.path()); !walk) return Failure(walk.error());

  {
    auto file = platform::create_exclusive(staging.path());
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
  if (auto walk = check_symlink_free_walk(projects_root, *effective); !walk) return Failure(walk.error());

  if (expected_sha256) {
    const std::string& expected = *expected_sha256;
    const auto current = hash_project_file(projects_root, *effective);
    if (!current) return Failure(current.error());
    if (!*current || **current != expected) {
      return Failure("FILE_PRECONDITION_FAILED: expected " + expected + ", found " +
                     (*current ? **current : std::string("missing")) + ".");
    }
    const auto staged = platform::status_no_follow(staging.path());
    if (!staged) return Failure(os_error_text("Could not inspect the project file", staged.error()));
    if (!is_single_regular_file(*staged)) return Failure(std::string(kNotSingleRegularFile));
    const dev_t staged_device = staged->st_dev;
    const ino_t staged_inode = staged->st_ino;
    if (auto walk = check_symlink_free_walk(projects_root, *effective); !walk) return Failure(walk.error());

    if (probes.before_exchange) probes.before_exchange();
    if (platform::has_embedded_nul(staging.path()) || platform::has_embedded_nul(*effective)) {
      return Failure("Project path contains an embedded NUL byte.");
    }
    if (auto exchanged = platform::exchange_atomically(staging.path(), *effective); !exchanged) {
      return Failure(os_error_text("Atomic project-file exchange failed", exchanged.error()));
    }
    staging.set_displaced(true);
    flush_parent_directory(*effective);
    if (probes.after_exchange) probes.after_exchange();

    const auto displaced = hash_project_file(projects_root, staging.path());
    if (displaced && *displaced && **displaced == expected) {
      if (auto removed = platform::remove_name(staging.path()); !removed) {
        return Failure(os_error_text("Could not remove the displaced project file", removed.error()));
      }
      staging.forget();
      flush_parent_directory(*effective);
      return WriteResult{*effective, contents.size()};
    }

    // The target changed between the digest check and the exchange. If the target still
    // holds exactly the file just staged, undo the exchange; otherwise touch nothing more.
    const std::string new_digest = sha256_hex(contents);
    const auto now = platform::status_no_follow(*effective);
    bool still_ours =
        now && is_single_regular_file(*now) && now->st_dev == staged_device && now->st_ino == staged_inode;
    if (still_ours) {
      const auto target_digest = hash_project_file(projects_root, *effective);
      still_ours = target_digest && *target_digest && **target_digest == new_digest;
    }
    if (!still_ours) {
      return Failure(
          "FILE_PRECONDITION_FAILED: the project file changed at commit time; the external target was preserved "
          "and the displaced file remains at " +
          path_text(staging.path()) + ".");
    }
    if (auto exchanged = platform::exchange_atomically(staging.path(), *effective); !exchanged) {
      return Failure(os_error_text("Atomic project-file exchange failed", exchanged.error()));
    }
    staging.set_displaced(false);
    flush_parent_directory(*effective);
    staging.forget();
    if (auto removed = platform::remove_name(staging.path()); !removed) {
      return Failure(os_error_text("Could not remove the rejected staging file", removed.error()));
    }
    return Failure("FILE_PRECONDITION_FAILED: the project file changed at commit time.");
  }

  if (const auto status = platform::status_follow(*effective); status) {
    return Failure("FILE_PRECONDITION_FAILED: expected the target to be absent.");
  } else if (status.error() != ENOENT) {
    return bare(status.error());
  }
  if (auto walk = check_symlink_free_walk(projects_root, *effective); !walk) return Failure(walk.error());
  if (auto linked = platform::link_without_replacing(staging.path(), *effective); !linked) {
    if (linked.error() == EEXIST) return Failure("FILE_PRECONDITION_FAILED: expected the target to be absent.");
    return bare(linked.error());
  }
  if (auto removed = platform::remove_name(staging.path()); !removed) return bare(removed.error());
  staging.forget();
  flush_parent_directory(*effective);
  return WriteResult{*effective, contents.size()};
}

}  // namespace vornix
