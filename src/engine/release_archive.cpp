/*
 * Streams a gzip-compressed tar from a descriptor into an already open folder, entry by entry, and
 * stops at the first refusal. unpack_release_archive drives the libarchive reader and hands each
 * header to one Unpacker, whose take() checks the entry, walks to its parent folder and creates it
 * there. The Unpacker carries the running totals, the folders seen and the links made from one
 * call to the next. finish() must come last, because a link may precede its target in the archive;
 * it resolves the links, then sets the folder modes and flushes the folders.
 */
#include "engine/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "platform/dir_calls.hpp"

namespace vornix::engine {
namespace {

using platform::UniqueFd;
using Refusal = std::unexpected<std::string>;
using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Set by finish() alone; take() and holding_folder() create folders with 0700, which keeps other
// users out of them while the unpack runs.
constexpr mode_t kFolderMode = 0755;

Refusal holds(std::string_view what, std::string_view path) {
  return std::unexpected("The update archive holds " + std::string(what) + ": " + std::string(path) + ".");
}

Refusal system_refusal(std::string_view path, int error_number) {
  return std::unexpected(os_error_text("The update file " + std::string(path) + " could not be written", error_number));
}

Refusal archive_refusal(archive* a) {
  std::string detail = archive_error_string(a) != nullptr ? archive_error_string(a) : "unknown error";
  if (!detail.ends_with('.')) detail += '.';
  return std::unexpected("The update archive could not be read: " + detail);
}

// Builds a path relative to the target from the first `count` parts: {"bin", "app"} with count 1
// gives "./bin".
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out = ".";
  for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out;
}

// Whether `target`, read from the folder holding the link `parts`, names a place inside the
// version folder without ever climbing above it.
bool stays_inside(const std::vector<std::string>& parts, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  // `parts` still ends with the link's own name, so a link at a/b/link starts at depth 2:
  // "../../x" passes and "../../../x" is refused at the third step. The subtraction needs a
  // non-empty `parts`, which take() ensures by returning early for the top folder.
  std::size_t depth = parts.size() - 1;
  for (const PathComponent& component : split_components(target)) {
    if (component.kind == PathComponent::Kind::Parent) {
      // Tested before each step up, not on the final depth, because a later name would raise the
      // count again, as in "../x" from depth 0. This looks at the text alone; finish() covers
      // targets that run through other links.
      if (depth == 0) return false;
      --depth;
    } else if (component.is_normal()) {
      ++depth;
    }
  }
  return true;
}

// Serves one archive: take() for each entry in archive order, then finish() once. The target
// descriptor is borrowed and must stay open throughout.
class Unpacker {
 public:
  Unpacker(int target_dir, std::string_view top_folder, const UnpackLimits& limits)
      : target_(target_dir), top_folder_(top_folder), limits_(limits) {}

  std::expected<void, std::string> take(archive* a, archive_entry* entry);
  std::expected<void, std::string> finish();

 private:
  // The entry's path below the top folder, one name per part.
  std::expected<std::vector<std::string>, std::string> inner_parts(const std::string& path, bool is_folder) const;
  // The folder that holds the last part, created with its missing ancestors.
  std::expected<UniqueFd, std::string> holding_folder(const std::vector<std::string>& parts, const std::string& path);
  std::expected<void, std::string> write_file(archive* a, archive_entry* entry, int folder,
                                              const std::vector<std::string>& parts, const std::string& path);

  int target_;
  std::string top_folder_;
  UnpackLimits limits_;
  std::uint64_t entries_ = 0;
  // Bytes actually read, summed over the whole archive; the sizes declared in the headers are not
  // consulted.
  std::uint64_t total_bytes_ = 0;
  // Starts with "." so that finish() also sets the mode of the target itself and flushes it.
  std::set<std::string> folders_{"."};
  std::vector<std::pair<std::string, std::string>> links_;  // (place below the target, entry path)
};

std::expected<std::vector<std::string>, std::string> Unpacker::inner_parts(const std::string& path,
                                                                           bool is_folder) const {
  std::vector<std::string> parts;
  for (const PathComponent& component : split_components(path)) {
    switch (component.kind) {
      case PathComponent::Kind::Root:
        return holds("an absolute path", path);
      case PathComponent::Kind::Parent:
        return holds("a path that climbs out with \"..\"", path);
      case PathComponent::Kind::Current:
        break;
      case PathComponent::Kind::Normal:
        parts.emplace_back(component.name);
        break;
    }
  }
  // Only a folder may bear the bare top name. A file or link there would leave an empty list,
  // which take() would treat as the target itself and skip.
  if (parts.empty() || parts.front() != top_folder_ || (parts.size() == 1 && !is_folder)) {
    return holds("an entry outside its top folder " + top_folder_, path);
  }
  // With top folder "v1", "v1/bin/app" becomes {"bin", "app"} and the folder "v1" becomes an empty
  // list.
  parts.erase(parts.begin());
  return parts;
}

std::expected<UniqueFd, std::string> Unpacker::holding_folder(const std::vector<std::string>& parts,
                                                              const std::string& path) {
  // Opening "." yields a separate handle that the loop can replace and close without touching
  // target_.
  auto folder = platform::open_directory_beneath(target_, ".");
  if (!folder) return system_refusal(path, folder.error());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // EEXIST is normal when an earlier entry made the folder; the open that follows tells whether
    // the name really is a folder.
    if (auto made = platform::make_directory_at(folder->get(), parts[i], 0700); !made && made.error() != EEXIST) {
      return system_refusal(path, made.error());
    }
    auto inner = platform::open_directory_beneath(folder->get(), parts[i]);
    if (!inner && inner.error() == ELOOP) return holds("an entry below a link", path);
    if (!inner && inner.error() == ENOTDIR) return holds("an entry below a file", path);
    if (!inner) return system_refusal(path, inner.error());
    // Recorded here as well as in take(), because an archive may hold "a/b" without an entry for
    // "a".
    folders_.insert(joined(parts, i + 1));
    folder = std::move(inner);
  }
  return std::move(*folder);
}

// Copies the data of the reader's current entry, so it must run before the next header is read.
std::expected<void, std::string> Unpacker::write_file(archive* a, archive_entry* entry, int folder,
                                                      const std::vector<std::string>& parts, const std::string& path) {
  auto file = platform::create_file_at(folder, parts.back(), 0600);
  if (!file && file.error() == EEXIST) return holds("one name twice", path);
  if (!file) return system_refusal(path, file.error());
  std::array<std::uint8_t, 64 * 1024> buffer{};
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return archive_refusal(a);
    if (n == 0) break;
    total_bytes_ += static_cast<std::uint64_t>(n);
    // Checked after the read but before the write, so the chunk that crosses the limit is not
    // written. A total equal to the limit passes.
    if (total_bytes_ > limits_.max_total_bytes) {
      return std::unexpected("The update archive unpacks to more than " + std::to_string(limits_.max_total_bytes) +
                             " bytes.");
    }
    const auto written = platform::write_all(file->get(), std::span(buffer.data(), static_cast<std::size_t>(n)));
    if (!written) return system_refusal(path, written.error());
  }
  // Drops write permission for group and others and guarantees the owner read and write: 0775
  // becomes 0755, and 0444 becomes 0644.
  const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
  // Set on the open file after creation, so the umask does not reduce the mode, and before the
  // flush, so the flush covers it.
  if (auto changed = platform::change_mode(file->get(), mode); !changed) return system_refusal(path, changed.error());
  if (auto flushed = platform::flush_to_storage(file->get()); !flushed) return system_refusal(path, flushed.error());
  return {};
}

std::expected<void, std::string> Unpacker::take(archive* a, archive_entry* entry) {
  const char* raw_path = archive_entry_pathname(entry);
  const std::string path = raw_path != nullptr ? raw_path : "";
  if (++entries_ > limits_.max_entries) {
    return std::unexpected("The update archive holds more than " + std::to_string(limits_.max_entries) + " entries.");
  }
  // Tested apart from the file type, which has no value of its own for hard links.
  if (archive_entry_hardlink(entry) != nullptr) return holds("a hard link", path);
  const mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return holds("a device, pipe or socket", path);
  // Refused outright, although write_file() would mask these bits away; the test covers folders
  // and links too.
  if ((archive_entry_mode(entry) & (S_ISUID | S_ISGID)) != 0)
    return holds("a file with the setuid or setgid bit", path);

  auto parts = inner_parts(path, type == AE_IFDIR);
  if (!parts) return std::unexpected(parts.error());
  if (parts->empty()) return {};  // the top folder itself: the target

  if (type == AE_IFLNK) {
    const char* raw_target = archive_entry_symlink(entry);
    const std::string target = raw_target != nullptr ? raw_target : "";
    if (!stays_inside(*parts, target)) return holds("a link that leaves its folder", path);
  }
  auto folder = holding_folder(*parts, path);
  if (!folder) return std::unexpected(folder.error());
  const std::string& name = parts->back();

  if (type == AE_IFDIR) {
    // A folder may be listed after its contents or more than once, so EEXIST is accepted; the open
    // below then rejects a file or link that already has the name.
    if (auto made = platform::make_directory_at(folder->get(), name, 0700); !made && made.error() != EEXIST) {
      return system_refusal(path, made.error());
    }
    if (auto opened = platform::open_directory_beneath(folder->get(), name); !opened) {
      return holds("one name twice", path);
    }
    folders_.insert(joined(*parts, parts->size()));
    return {};
  }
  if (type == AE_IFLNK) {
    // The target cannot be null here: a missing one became an empty string above, and
    // stays_inside() refused it.
    if (auto made = platform::make_symlink_at(archive_entry_symlink(entry), folder->get(), name); !made) {
      return made.error() == EEXIST ? holds("one name twice", path) : system_refusal(path, made.error());
    }
    links_.emplace_back(joined(*parts, parts->size()), path);
    return {};
  }
  return write_file(a, entry, folder->get(), *parts, path);
}

std::expected<void, std::string> Unpacker::finish() {
  // The kernel resolves every link as a program would and refuses any step out of the folder,
  // including through other links.
  for (const auto& [place, path] : links_) {
    auto resolved = platform::open_location_beneath(target_, place);
    if (!resolved && resolved.error() == ENOENT) return holds("a link to nothing", path);
    if (!resolved) return holds("a link that leaves its folder", path);
  }
  for (const std::string& place : folders_) {
    auto folder = platform::open_directory_beneath(target_, place);
    if (!folder) return system_refusal(place, folder.error());
    if (auto changed = platform::change_mode(folder->get(), kFolderMode); !changed) {
      return system_refusal(place, changed.error());
    }
    // A folder's flush stores the names created in it, which flushing the files alone does not
    // guarantee.
    if (auto flushed = platform::flush_to_storage(folder->get()); !flushed) {
      return system_refusal(place, flushed.error());
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_release_archive(int archive_fd, int target_dir, std::string_view top_folder,
                                                        const UnpackLimits& limits) {
  Archive reader(archive_read_new(), &archive_read_free);
  if (!reader) return std::unexpected(std::string("The update archive reader could not start."));
  // Only the gzip filter and the tar format are enabled, so libarchive does not try its other
  // decoders on the input.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), archive_fd, 64 * 1024) != ARCHIVE_OK) return archive_refusal(reader.get());

  Unpacker unpacker(target_dir, top_folder, limits);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A libarchive warning refuses the archive too, since only ARCHIVE_OK lets an entry through.
    if (status != ARCHIVE_OK) return archive_refusal(reader.get());
    if (auto taken = unpacker.take(reader.get(), entry); !taken) return taken;
  }
  return unpacker.finish();
}

}  // namespace vornix::engine
