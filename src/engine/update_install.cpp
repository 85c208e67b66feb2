/*
 * Installs a release archive as a version folder and makes the "current" link name it.
 * install_update runs one Installer, whose run() checks the signature's key, takes the lock, and
 * then passes a single open file from download to unpack before renaming the result and switching
 * the link. File work goes through the held root descriptor, so the steps act on the same folder
 * even if its path changes meanwhile. Names made on the way are guarded by RemovedUnlessKept
 * objects, which clean up on an early return while the lock is still held.
 */
#include "engine/update_install.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/install_layout.hpp"
#include "core/result.hpp"
#include "platform/dir_calls.hpp"

namespace vornix::engine {
namespace {

using platform::UniqueFd;
using Refusal = std::unexpected<std::string>;

// is_leftover does not match this name, so the file stays between installs. The lock belongs to
// the open file, not the name: if the file were removed and made anew, two installs could each
// lock a different one.
constexpr std::string_view kLockName = ".install.lock";
constexpr std::string_view kNextLink = "current.new";
constexpr std::string_view kStagingMarker = ".staging-";
constexpr std::string_view kDownloadMarker = ".download-";

Refusal refuse(std::string text) { return std::unexpected(std::move(text)); }

Refusal system_refusal(std::string_view sentence, int error_number) {
  return std::unexpected(os_error_text(sentence, error_number));
}

// "<version>.staging-<pid>", "<version>.download-<pid>" and "current.new": names only an
// install in progress makes. Under the install lock, any found belong to an install that died.
bool is_leftover(std::string_view name) {
  // The link carries no pid, so its fixed name is enough.
  if (name == kNextLink) return true;
  for (const std::string_view marker : {kStagingMarker, kDownloadMarker}) {
    const std::size_t at = name.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view pid = name.substr(at + marker.size());
    // "0.2.0.staging-4711" splits into "0.2.0" and "4711" and is a leftover; "0.2.0.staging-" has
    // no pid and is left alone, as is any name whose front is not a release version.
    if (ReleaseVersion::parse(name.substr(0, at)) && !pid.empty() &&
        pid.find_first_not_of("0123456789") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The version folder "current" names, when it names one by a plain folder name.
std::optional<std::string> current_version(int root) {
  auto target = platform::read_symlink_at(root, std::string(kCurrentLink));
  // A missing or unreadable link, a target with a "/" and a target that is not a version all count
  // as no current version. Callers may therefore parse the returned name without checking again.
  if (!target || target->find('/') != std::string::npos || !ReleaseVersion::parse(*target)) return std::nullopt;
  return *target;
}

// Removes a name in the root when the install stops before it is kept.
class RemovedUnlessKept {
 public:
  // Borrows the root descriptor, so the guard must be gone before that closes. Create it only
  // after the name was made by this install; otherwise a failed creation would delete something
  // else.
  RemovedUnlessKept(int root, std::string name) : root_(root), name_(std::move(name)) {}
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  ~RemovedUnlessKept() {
    // A destructor cannot report a failed removal. The next install clears temporary names in
    // lock_and_clean and a stranded version folder before its own rename.
    if (!kept_) (void)platform::remove_tree_at(root_, name_);
  }
  // Changes only which name is watched; the rename on disk is done by the caller.
  void rename(std::string name) { name_ = std::move(name); }
  void keep() { kept_ = true; }

 private:
  int root_;
  std::string name_;
  bool kept_ = false;
};

// Serves one run. It keeps references to the caller's arguments, which must outlive it, and root_
// is unset until lock_and_clean has succeeded, so the other steps depend on that call.
class Installer {
 public:
  Installer(const HttpGet& get, const InstallRequest& request, const InstallHooks& hooks)
      : get_(get), request_(request), hooks_(hooks), name_(request.offer.version.text()) {}

  std::expected<InstallResult, std::string> run();

 private:
  void step(std::string_view name) const {
    if (hooks_.at_step) hooks_.at_step(name);
  }
  std::expected<void, std::string> lock_and_clean();
  std::expected<void, std::string> download(int file, minisign::Verifier& verifier);
  std::expected<void, std::string> unpack(int file, int staging);
  std::expected<void, std::string> switch_current();
  std::vector<std::string> prune(const std::optional<std::string>& previous);

  const HttpGet& get_;
  const InstallRequest& request_;
  const InstallHooks& hooks_;
  const std::string name_;  // the new version folder
  const std::string pid_ = std::to_string(::getpid());
  UniqueFd root_;
  // Held until the Installer is destroyed. The guards inside run() are locals and end earlier, so
  // their removals still happen under the lock.
  UniqueFd lock_;
};

std::expected<void, std::string> Installer::lock_and_clean() {
  auto root = platform::open_directory(request_.root);
  if (!root)
    return system_refusal("The install folder " + request_.root.string() + " could not be opened", root.error());
  root_ = std::move(*root);
  auto lock = platform::open_or_create_file_at(root_.get(), std::string(kLockName), 0600);
  if (!lock) return system_refusal("The install lock could not be opened", lock.error());
  lock_ = std::move(*lock);
  // A lock held elsewhere is an expected case with its own message; the call does not wait for it.
  if (auto locked = platform::lock_exclusive_now(lock_.get()); !locked) {
    if (locked.error() == EWOULDBLOCK) return refuse("Another update is being installed right now.");
    return system_refusal("The install lock could not be taken", locked.error());
  }
  auto names = platform::names_in_directory(root_.get());
  if (!names) return system_refusal("The install folder could not be listed", names.error());
  // Only sound after the lock is taken: before that, a name with another process's pid could
  // belong to a running install. One failed removal ends the install.
  for (const std::string& name : *names) {
    if (!is_leftover(name)) continue;
    if (auto removed = platform::remove_tree_at(root_.get(), name); !removed) {
      return system_refusal("The remains of an interrupted update could not be removed", removed.error());
    }
  }
  return {};
}

std::expected<void, std::string> Installer::download(int file, minisign::Verifier& verifier) {
  const UpdateOffer& offer = request_.offer;
  HttpRequest http;
  http.url = offer.url;
  http.bearer_token = request_.bearer_token;
  // The cap covers a body longer than offered; a shorter one is caught below by comparing received
  // bytes.
  http.max_body_bytes = offer.size;
  bool first_chunk = true;
  HttpBodySink sink;
  // Each chunk goes to the file and to the verifier, so the signature is judged over the same
  // bytes that are unpacked later. An error from either is returned to the exchange.
  sink.on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    if (auto written = platform::write_all(file, chunk); !written) {
      return system_refusal("The update download could not be written", written.error());
    }
    if (auto checked = verifier.update(chunk); !checked) return checked;
    // Reported once, after the first chunk is both written and fed to the verifier.
    if (first_chunk) step("downloading");
    first_chunk = false;
    return {};
  };
  sink.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    // The total is the offered size; the length reported by the exchange is ignored.
    if (hooks_.on_progress) hooks_.on_progress(received, offer.size);
  };
  auto response = get_(http, sink);
  if (!response) return refuse(response.error());
  if (response->status != 200) {
    return refuse("The update download answered with status " + std::to_string(response->status) + ".");
  }
  if (response->received != offer.size) {
    return refuse("The update download ended after " + std::to_string(response->received) + " of the " +
                  std::to_string(offer.size) + " bytes offered.");
  }
  // The verdict on the whole archive falls here, so nothing may be unpacked before this has
  // succeeded.
  return verifier.finish();
}

std::expected<void, std::string> Installer::unpack(int file, int staging) {
  // Writing left the offset at the end. Reusing the descriptor instead of reopening by name keeps
  // unpacking on the very file that was verified.
  if (auto rewound = platform::rewind_file(file); !rewound) {
    return system_refusal("The update download could not be read", rewound.error());
  }
  const std::string top_folder = release_top_folder(request_.offer.version);
  if (auto unpacked = unpack_release_archive(file, staging, top_folder, request_.limits); !unpacked) return unpacked;
  // Links are followed only while they stay inside the staging folder, so an archive whose program
  // is a link to somewhere outside is refused.
  auto program = platform::open_location_beneath(staging, std::string(kProgramInVersion));
  const auto status = program ? platform::status_of(program->get()) : platform::SysResult<struct stat>();
  // The program must be a regular file its owner may execute: mode 0755 passes, 0644 does not.
  // When the open failed, status is only a placeholder and the first test decides.
  if (!program || !status || !S_ISREG(status->st_mode) || (status->st_mode & S_IXUSR) == 0) {
    return refuse("The update archive holds no program at " + top_folder + "/" + std::string(kProgramInVersion) + ".");
  }
  return {};
}

std::expected<void, std::string> Installer::switch_current() {
  const std::string next(kNextLink);
  // The target is the bare folder name, relative to the root, which is the form current_version
  // accepts when it reads the link back.
  if (auto made = platform::make_symlink_at(name_, root_.get(), next); !made) {
    return system_refusal("The new version could not be linked", made.error());
  }
  RemovedUnlessKept next_link(root_.get(), next);
  step("link-made");
  // Replacing the link in one step means "current" names either the old or the new version at
  // every moment and is never missing.
  if (auto renamed = platform::rename_over_at(root_.get(), next, std::string(kCurrentLink)); !renamed) {
    return system_refusal("The new version could not be made current", renamed.error());
  }
  // After the rename "current.new" no longer exists, so there is nothing left to remove.
  next_link.keep();
  (void)platform::flush_to_storage(root_.get());
  return {};
}

// Tidying must not fail a finished install: an unreadable root gives an empty list, and a folder
// that cannot be removed is just not reported.
std::vector<std::string> Installer::prune(const std::optional<std::string>& previous) {
  std::vector<std::string> removed;
  auto names = platform::names_in_directory(root_.get());
  if (!names) return removed;
  for (const std::string& name : *names) {
    // With 0.4.0 new, 0.3.0 previous and 0.2.0 running, a folder 0.1.0 goes and those three stay.
    // An empty previous or running version equals no name and so protects nothing. Names that are
    // not versions, such as "current", are skipped.
    if (!ReleaseVersion::parse(name) || name == name_ || name == previous || name == request_.running_version) continue;
    if (platform::remove_tree_at(root_.get(), name)) removed.push_back(name);
  }
  (void)platform::flush_to_storage(root_.get());
  return removed;
}

std::expected<InstallResult, std::string> Installer::run() {
  const UpdateOffer& offer = request_.offer;
  auto signature = minisign::parse_signature(offer.signature);
  if (!signature) return refuse(signature.error());
  // The key id is compared before anything is downloaded.
  auto verifier = minisign::Verifier::begin(request_.public_key, *signature);
  if (!verifier) return refuse(verifier.error());

  if (auto ready = lock_and_clean(); !ready) return refuse(ready.error());
  InstallResult result;
  result.version = name_;
  // Read under the lock and before the switch, since afterwards the link names the new version and
  // the way back would be lost.
  result.previous = current_version(root_.get());
  if (result.previous) {
    const auto installed = *ReleaseVersion::parse(*result.previous);
    // Counts as success without a download or pruning; previous then equals version in the result.
    if (installed == offer.version) {
      result.already_installed = true;
      return result;
    }
    // The offer was compared with the running version, but "current" may already name a later one
    // installed since. This keeps the link from moving backwards.
    if (installed > offer.version) {
      return refuse("The installed version " + *result.previous + " is newer than the offered update " + name_ + ".");
    }
  }

  const std::string download_name = name_ + std::string(kDownloadMarker) + pid_;
  auto file = platform::create_file_at(root_.get(), download_name, 0600);
  if (!file) return system_refusal("The update download could not be created", file.error());
  RemovedUnlessKept download_file(root_.get(), download_name);  // never kept
  if (auto downloaded = download(file->get(), *verifier); !downloaded) return refuse(downloaded.error());
  step("verified");

  const std::string staging_name = name_ + std::string(kStagingMarker) + pid_;
  if (auto made = platform::make_directory_at(root_.get(), staging_name, 0700); !made) {
    return system_refusal("The update folder could not be created", made.error());
  }
  RemovedUnlessKept staging(root_.get(), staging_name);
  auto staging_dir = platform::open_directory_beneath(root_.get(), staging_name);
  if (!staging_dir) return system_refusal("The update folder could not be opened", staging_dir.error());
  if (auto unpacked = unpack(file->get(), staging_dir->get()); !unpacked) return refuse(unpacked.error());
  step("unpacked");

  // A folder of this version can only be the remains of an install that died before
  // switching: "current" does not name it (checked above).
  if (auto cleared = platform::remove_tree_at(root_.get(), name_); !cleared) {
    return system_refusal("An unfinished copy of version " + name_ + " could not be removed", cleared.error());
  }
  // Refuses to replace, so the name must be free, which the removal just above ensures.
  if (auto renamed = platform::rename_without_replacing_at(root_.get(), staging_name, name_); !renamed) {
    return system_refusal("The update folder could not be renamed", renamed.error());
  }
  // The guard now watches the final name, so a failed switch removes the new version folder as
  // well.
  staging.rename(name_);
  (void)platform::flush_to_storage(root_.get());
  step("renamed");

  if (auto switched = switch_current(); !switched) return refuse(switched.error());
  // From here "current" names this folder, and removing it would leave the link dangling.
  staging.keep();
  step("switched");

  result.removed = prune(result.previous);
  step("pruned");
  return result;
}

}  // namespace

std::expected<InstallResult, std::string> install_update(const HttpGet& get, const InstallRequest& request,
                                                         const InstallHooks& hooks) {
  return Installer(get, request, hooks).run();
}

Json install_result_json(const InstallResult& result) {
  Json out = Json::object();
  out["version"] = result.version;
  out["previous"] = result.previous ? Json(*result.previous) : Json(nullptr);
  out["removed"] = result.removed;
  out["already_installed"] = result.already_installed;
  return out;
}

}  // namespace vornix::engine
