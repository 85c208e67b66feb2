// Unpacking a release archive (tar.gz) into a fresh version folder.
//
// Every entry must lie in the archive's one top folder; its contents land in the target
// folder. Refused, and the whole unpack with them: absolute paths, "..", hard links, symbolic
// links other than relative ones that stay inside the folder, devices, pipes and sockets,
// setuid and setgid bits, a name given twice, more than the entry limit, and more unpacked
// bytes than the size limit. Files and folders are created relative to held folder handles
// without following any link, and flushed to permanent storage before the unpack succeeds.
// A refused unpack leaves whatever it created in the target folder; the caller removes it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vornix::engine {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 1ull << 30;
  std::uint64_t max_entries = 100'000;
};

// Reads the archive from `archive_fd`'s current offset into the empty folder `target_dir`.
// `top_folder` is the name of the archive's top folder ("vornix-workflow-0.2.0").
std::expected<void, std::string> unpack_release_archive(int archive_fd, int target_dir, std::string_view top_folder,
                                                        const UnpackLimits& limits);

}  // namespace vornix::engine
