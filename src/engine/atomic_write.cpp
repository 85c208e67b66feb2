#include "engine/atomic_write.hpp"

#include <algorithm>
#include <cerrno>

#include "core/path_parts.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> bare(int error_number) { return std::unexpected(os_error_text(error_number)); }

// Creates the staging file of a plain write. A name already there (a stale staging file or a
// link planted at the name) is removed and the file created afresh, so the write can never
// land in whatever such a name points to.
platform::SysResult<platform::UniqueFd> create_plain_staging(const fs::path& staging) {
  auto created = platform::create_exclusive(staging);
  if (created || created.error() != EEXIST) return created;
  if (auto removed = platform::remove_name(staging); !removed) return std::unexpected(removed.error());
  return platform::create_exclusive(staging);
}

}  // namespace

std::expected<std::optional<mode_t>, std::string> parse_file_mode(const std::optional<std::string>& text) {
  if (!text) return std::optional<mode_t>();
  const std::string& value = *text;
  const bool octal = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '7'; });
  if (octal && (value.size() == 3 || (value.size() == 4 && value.front() == '0'))) {
    mode_t mode = 0;
    for (char c : value) mode = static_cast<mode_t>(mode * 8 + static_cast<mode_t>(c - '0'));
    return std::optional<mode_t>(mode);
  }
  return std::unexpected(std::string(kFileModeError));
}

std::optional<fs::path> plain_staging_path(const fs::path& target) {
  const auto name = file_name_of(target);
  const auto parent = parent_of(target);
  if (!name || !parent) return std::nullopt;
  return *parent / (*name + ".tmp");
}

std::expected<void, std::string> write_staged_then_rename(const fs::path& staging, const fs::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode) {
  {
    auto file = create_plain_staging(staging);
    if (!file) return bare(file.error());
    if (auto written = platform::write_all(file->get(), contents); !written) return bare(written.error());
    // The mode is given to the staging file, so the target never shows other permissions.
    if (mode) {
      if (auto changed = platform::change_mode(file->get(), *mode); !changed) return bare(changed.error());
    }
  }
  if (auto renamed = platform::rename_over(staging, target); !renamed) {
    (void)platform::remove_name(staging);
    return bare(renamed.error());
  }
  return {};
}

std::expected<void, std::string> write_via_staging_rename(const fs::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode) {
  const auto staging = plain_staging_path(target);
  if (!staging) return std::unexpected("Target path must include a file name.");
  return write_staged_then_rename(*staging, target, contents, mode);
}

Json write_result_json(const WriteResult& result) {
  return Json{{"targetPath", path_text(result.target_path)}, {"sizeBytes", result.size_bytes}};
}

}  // namespace vornix
