// Writes tar.gz archives for the update tests, including entries no release should hold.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vornix::test {

struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string path;
  Kind kind = Kind::File;
  std::string data;  // a file's bytes
  std::string link;  // a link's target
  mode_t mode = 0644;
};

void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// The entries of a well-formed release of `version`: the program (a shell script that prints
// the version), the desktop entry, an icon and the metainfo, below "vornix-workflow-<version>/".
std::vector<ArchiveEntry> release_entries(const std::string& version);

}  // namespace vornix::test
