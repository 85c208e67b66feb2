/*
 * Writes lists of entries to gzip-compressed tar files through libarchive. write_tar_gz() turns
 * each entry into a header of the right type followed by its data, and throws when the file cannot
 * be opened or a header is not accepted. It does not judge paths, links or types, so a test can
 * describe an archive that an installer ought to refuse. release_entries() supplies a well-formed
 * list that a test can use as it is or alter first.
 */
#include "support/release_archive_file.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <stdexcept>

namespace vornix::test {

void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
  // The deleter frees the writer on the throwing paths too. The filter and the format have to be
  // chosen before the file is opened.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + file.string());
  }
  for (const ArchiveEntry& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    // The mask keeps the permission, set-id and sticky bits and drops file type bits: 04755 stays
    // as it is, while 0100644 becomes 0644. The type comes from `kind` alone.
    archive_entry_set_perm(entry.get(), e.mode & 07777);
    switch (e.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size belongs to the header, so it must be set before the header is written;
        // libarchive takes no more data for the entry than this.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::Kind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link.c_str());
        break;
      case ArchiveEntry::Kind::Hardlink:
        // Tar has no separate file type for a hard link in libarchive's terms: the entry is a
        // regular file with a link target, and here it has no size of its own.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link.c_str());
        break;
      case ArchiveEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // The device exists only as an entry in the archive, so no special rights are needed to
        // write it.
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      case ArchiveEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    // Warnings count as failures as well, so an entry that libarchive could store only with
    // changes does not slip into a test.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("cannot add ") + e.path + ": " + archive_error_string(writer.get()));
    }
    if (!e.data.empty()) archive_write_data(writer.get(), e.data.data(), e.data.size());
  }
  archive_write_close(writer.get());
}

// `version` goes into the names unchanged, so it must come without a v to match
// release_top_folder(): "0.2.0" gives "vornix-workflow-0.2.0/".
std::vector<ArchiveEntry> release_entries(const std::string& version) {
  const std::string top = "vornix-workflow-" + version + "/";
  using Kind = ArchiveEntry::Kind;
  // Only the top folder and bin/ have entries of their own; the folders below share/ are implied
  // by the file paths.
  return {
      {top, Kind::Folder, "", "", 0755},
      {top + "bin/", Kind::Folder, "", "", 0755},
      {top + "bin/vornix-workflow", Kind::File, "#!/bin/sh\necho " + version + "\n", "", 0755},
      {top + "share/applications/com.vornixlabs.workflow.desktop", Kind::File, "[Desktop Entry]\n", "", 0644},
      {top + "share/icons/hicolor/32x32/apps/com.vornixlabs.workflow.png", Kind::File, "png", "", 0644},
      {top + "share/metainfo/com.vornixlabs.workflow.metainfo.xml", Kind::File, "<component/>\n", "", 0644},
  };
}

}  // namespace vornix::test
