/*
 * Adds a block to a customer's file and checks before, during and after the write that the name
 * still leads to the same file. The input is checked and the block built first; then, under one
 * process-wide lock, the path is checked by name, the folders are opened as handles, and
 * decide_append works out from the current content which bytes to add. Checks by name are repeated
 * between the steps done through handles, because either can go stale alone. A failure after the
 * write leaves the appended bytes in the file; nothing is rolled back.
 */
#include "engine/customer_block_append.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/digest.hpp"
#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "core/unicode.hpp"
#include "engine/held_root.hpp"
#include "engine/link_free_walk.hpp"
#include "engine/path_policy.hpp"
#include "engine/write_lock.hpp"
#include "platform/dir_calls.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::managed_migration {

namespace fs = std::filesystem;

namespace {

// Shared by the identity checks before the write and the comparisons after it, so this text alone
// does not tell whether bytes were appended.
constexpr std::string_view kFileChanged =
    "CUSTOMER_FILE_CHANGED: The customer customization file changed during migration.";
constexpr std::string_view kEscaped = "Managed migration customer output escaped the project root.";

// From the project folder down to the target: a link anywhere is refused.
constexpr LinkFreeWalkTexts kWalkTexts{kEscaped, "Managed migration customer destination cannot contain symlinks.",
                                       "Could not inspect the customer customization path"};

using Step = std::expected<void, std::string>;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }
std::unexpected<std::string> failure(std::string_view sentence, int error) {
  return std::unexpected(os_error_text(sentence, error));
}

// The one lock all appends take, so two appends never interleave inside the process. Like
// the project write lock it becomes unusable when a holder ends by an exception.
ProjectWriteLock& customer_append_lock() {
  // Built on the first call and kept until the process ends. It orders the threads of this process
  // only; changes by other processes have to show up in the identity and content checks.
  static ProjectWriteLock lock;
  return lock;
}

// Inode numbers repeat across file systems, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name still leads, without a link, to the one regular file that is open, and that file
// has no second name.
Step check_identity(int dir, const std::string& name, const struct stat& handle) {
  const auto info = platform::status_at(dir, name);
  if (!info) return failure("Could not inspect the customer customization file", info.error());
  // `handle` is the status taken once after opening, `info` is taken now. A file renamed over the
  // name shows another inode, and a hard link added since the open raises the fresh count to 2
  // while the stored one still says 1.
  if (!S_ISREG(info->st_mode) || !same_file(*info, handle) || info->st_nlink != 1 || handle.st_nlink != 1) {
    return failure(kFileChanged);
  }
  return {};
}

// The folder that holds the customer file, below the held project folder; its last name is
// made when it is missing (its parent must exist).
std::expected<platform::UniqueFd, std::string> customer_folder(int project, const fs::path& folder) {
  // Creation is tried only after ENOENT. For `a/b` with `b` missing, `a` is opened and `b` made
  // inside it; if `a` is missing too, opening it fails and nothing is made.
  auto opened = open_folder_beneath(project, folder);
  if (opened) return std::move(*opened);
  if (opened.error() == ELOOP || opened.error() == ENOTDIR) {
    return failure("Managed migration customer destination must use a non-symlink directory.");
  }
  if (opened.error() != ENOENT)
    return failure("Could not inspect the customer customization directory", opened.error());
  const auto name = file_name_of(folder);
  const auto above = parent_of(folder);
  if (!name) return failure("Could not create the customer customization directory", ENOENT);
  auto outer = open_folder_beneath(project, above ? *above : fs::path());
  if (!outer) return failure("Could not create the customer customization directory", outer.error());
  // EEXIST means someone else made the name in between. That is accepted here because the open
  // below still decides whether it is a folder reached without links.
  if (auto made = platform::make_directory_at(outer->get(), *name, 0777); !made && made.error() != EEXIST) {
    return failure("Could not create the customer customization directory", made.error());
  }
  opened = open_folder_beneath(project, folder);
  if (!opened) return failure("Could not create the customer customization directory", opened.error());
  return std::move(*opened);
}

// A view of the same bytes without a copy, so the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Steps under the lock.
std::expected<CustomerBlockResult, std::string> append_locked(std::string_view projects_root,
                                                              std::string_view project_root,
                                                              std::string_view destination, const CustomerBlock& block,
                                                              const CustomerBlockProbes& probes) {
  const auto project = locate_project_target(projects_root, project_root);
  if (!project) return failure(project.error());
  const auto project_info = platform::status_no_follow(project->effective);
  if (!project_info) return failure("Could not inspect the Workflow project root", project_info.error());
  if (!S_ISDIR(project_info->st_mode)) return failure("Workflow project root must be a non-symlink directory.");

  // An absolute destination would replace the project path in this join, so the joined path is
  // resolved and must then lie strictly below the project folder. An empty remainder would name
  // the project folder itself.
  const fs::path joined = project->effective / fs::path(std::string(destination));
  const auto target = resolve_project_target(projects_root, joined.native());
  if (!target) return failure(target.error());
  const auto below_project = strip_components(*target, project->effective);
  if (!below_project || below_project->empty()) return failure(kEscaped);
  if (auto walked = walk_without_links(project->effective, *target, kWalkTexts); !walked) {
    return failure(walked.error());
  }

  // From here on the work goes through handles: the root's, the project folder's (reached
  // without links) and the customer folder's, so a folder swapped for a link cannot redirect it.
  auto root = open_held_root(project->root);
  if (!root) return failure("Could not inspect the Workflow project root", root.error());
  auto project_dir = open_folder_beneath(root->get(), project->below);
  if (!project_dir) {
    if (project_dir.error() == ELOOP || project_dir.error() == ENOTDIR) {
      return failure("Workflow project root must be a non-symlink directory.");
    }
    return failure("Could not inspect the Workflow project root", project_dir.error());
  }
  const auto parent = parent_of(*target);
  const auto name = file_name_of(*below_project);
  if (!parent || !name) return failure("Managed migration customer output has no parent directory.");
  // For `a/b.md` below the project the folder is `a` and the name `b.md`; for `b.md` alone the
  // folder is empty, which opens the project folder itself.
  const auto folder_below = parent_of(*below_project);
  auto folder = customer_folder(project_dir->get(), folder_below ? *folder_below : fs::path());
  if (!folder) return failure(folder.error());
  const int dir = folder->get();
  // Repeated because names may have changed since the first walk, and the customer folder may have
  // been made only now.
  if (auto walked = walk_without_links(project->effective, *target, kWalkTexts); !walked) {
    return failure(walked.error());
  }

  auto file = platform::open_append_at(dir, *name);
  if (!file) return failure("Could not open the customer customization file", file.error());
  // The reference for each later identity comparison; it is not refreshed, so a swapped file
  // cannot become the new reference.
  const auto handle = platform::status_of(file->get());
  if (!handle) return failure("Could not inspect the opened customer file", handle.error());
  if (auto same = check_identity(dir, *name, *handle); !same) return failure(same.error());
  if (auto walked = walk_without_links(project->effective, *target, kWalkTexts); !walked) {
    return failure(walked.error());
  }

  // The read must start at the first byte: both the decision and the final comparison rely on
  // `current` being the whole file.
  if (auto rewound = platform::seek_to_start(file->get()); !rewound) {
    return failure("Could not seek the customer customization file", rewound.error());
  }
  const auto current = platform::read_all(file->get());
  if (!current) return failure("Could not read the customer customization file", current.error());
  if (!unicode::is_valid_utf8(*current)) {
    return failure("Could not read the customer customization file: " + std::string(unicode::kInvalidUtf8Text));
  }

  const auto decision = decide_append(*current, block);
  if (!decision) return failure(decision.error());
  // Nothing is written or flushed here and the probes do not run; the digest is that of the
  // content just read.
  if (decision->status == AppendStatus::AlreadyApplied) {
    return CustomerBlockResult{*target, decision->status, sha256_hex(*current)};
  }

  if (probes.before_write) probes.before_write();
  // Catches a file replaced while the decision was made, before any byte is written.
  if (auto same = check_identity(dir, *name, *handle); !same) return failure(same.error());
  if (auto written = platform::write_all(file->get(), as_bytes(decision->bytes)); !written) {
    return failure("Could not append the customer customization block", written.error());
  }
  if (auto flushed = platform::flush_to_storage(file->get()); !flushed) {
    return failure("Could not flush the customer customization file", flushed.error());
  }
  *file = platform::UniqueFd();  // closed before the file is verified by its name
  if (probes.after_write) probes.after_write();

  if (auto walked = walk_without_links(project->effective, *target, kWalkTexts); !walked) {
    return failure(walked.error());
  }
  // The handle is closed by now, so the name is compared with the status stored at opening.
  const auto reopened = platform::status_at(dir, *name);
  if (!reopened) return failure("Could not re-open the customer customization file", reopened.error());
  if (!same_file(*reopened, *handle)) return failure(kFileChanged);

  // Read through a fresh handle opened by name, so the comparison covers what the next reader of
  // that name would get.
  auto verify_file = platform::open_read_at(dir, *name);
  if (!verify_file) return failure("Could not verify the customer customization file", verify_file.error());
  const auto verified = platform::read_all(verify_file->get());
  if (!verified) return failure("Could not verify the customer customization file", verified.error());
  // The match is exact: with 100 bytes read before and 40 appended, the file must hold those 140
  // bytes in that order. Bytes another writer put before, between or after them end in a failure.
  if (*verified != *current + decision->bytes) return failure(kFileChanged);

  // Flushing the file does not cover its entry in the folder, which matters when the name is new.
  // A failure here is reported although the block is already in the file.
  if (auto flushed = platform::flush_to_storage(dir); !flushed) {
    return failure("Could not flush the customer customization directory", flushed.error());
  }
  return CustomerBlockResult{*target, decision->status, sha256_hex(*verified)};
}

}  // namespace

std::expected<CustomerBlockResult, std::string> append_customer_block(
    std::string_view projects_root, std::string_view project_root, std::string_view destination,
    std::string_view migration_id, std::string_view content, const CustomerBlockProbes& probes) {
  // The block is built from the body this check returns, not from the raw `content`. Refused input
  // never waits for the lock or reaches the file system.
  const auto body = check_customer_output(destination, migration_id, content);
  if (!body) return failure(body.error());
  const CustomerBlock block = build_customer_block(migration_id, *body);
  // The guard lives until the function returns, so the verification after the write is covered by
  // the lock too.
  auto guard = customer_append_lock().acquire();
  if (!guard) return failure("The customer migration append lock is unavailable.");
  return append_locked(projects_root, project_root, destination, block, probes);
}

}  // namespace vornix::managed_migration
