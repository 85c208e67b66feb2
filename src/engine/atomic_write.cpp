/*
 * Replaces a file's contents by writing a staging file in the same folder and renaming it over the
 * target. write_via_staging_rename opens the folder and passes its descriptor on, and the staging,
 * rename and clean-up steps all name files relative to that descriptor. A caller with many files
 * can run stage_write_at for each first and rename_staged_at later; until the rename, the target
 * keeps its old contents.
 */
#include "engine/atomic_write.hpp"

#include <algorithm>

#include "core/path_parts.hpp"
#include "engine/staging_names.hpp"
#include "platform/dir_calls.hpp"
#include "platform/fs_calls.hpp"

namespace vornix {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> bare(int error_number) { return std::unexpected(os_error_text(error_number)); }

}  // namespace

std::expected<std::optional<mode_t>, std::string> parse_file_mode(const std::optional<std::string>& text) {
  if (!text) return std::optional<mode_t>();
  const std::string& value = *text;
  const bool octal = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '7'; });
  // The size check also refuses empty text, for which all_of is true. A fourth digit must be a
  // leading 0, so set-user-id modes such as "4755" are refused.
  if (octal && (value.size() == 3 || (value.size() == 4 && value.front() == '0'))) {
    mode_t mode = 0;
    // Reads the digits in base 8: "640" goes 6, 52, 416, which is octal 0640.
    for (char c : value) mode = static_cast<mode_t>(mode * 8 + static_cast<mode_t>(c - '0'));
    return std::optional<mode_t>(mode);
  }
  return std::unexpected(std::string(kFileModeError));
}

std::expected<std::string, std::string> stage_write_at(int dir, const std::string& name,
                                                       std::span<const std::uint8_t> contents,
                                                       std::optional<mode_t> mode) {
  // A name of its own, created exclusively: never a file or link someone else put there.
  std::string staging = staging_name(name, StagingKind::Plain, next_staging_number());
  auto file = platform::create_file_at(dir, staging, 0666);
  if (!file) return bare(file.error());
  // Writing and setting the mode share one result, so a failure of either reaches the same
  // clean-up below.
  const auto written = [&]() -> platform::SysStatus {
    if (auto done = platform::write_all(file->get(), contents); !done) return done;
    // The mode is given to the staging file, so the target never shows other permissions.
    if (mode) return platform::change_mode(file->get(), *mode);
    return {};
  }();
  *file = platform::UniqueFd();
  // From here the caller owns the staging file and has to rename or remove it.
  if (written) return staging;
  (void)platform::remove_name_at(dir, staging);
  return bare(written.error());
}

std::expected<void, std::string> rename_staged_at(int dir, const std::string& staging, const std::string& name) {
  const auto renamed = platform::rename_over_at(dir, staging, name);
  if (renamed) return {};
  (void)platform::remove_name_at(dir, staging);
  // Reports why the rename failed; the result of the removal is ignored so that it cannot hide the
  // cause.
  return bare(renamed.error());
}

std::expected<void, std::string> write_staged_then_rename_at(int dir, const std::string& name,
                                                             std::span<const std::uint8_t> contents,
                                                             std::optional<mode_t> mode) {
  auto staging = stage_write_at(dir, name, contents, mode);
  // Nothing to remove here, because stage_write_at cleans up after its own failures.
  if (!staging) return std::unexpected(std::move(staging.error()));
  return rename_staged_at(dir, *staging, name);
}

std::expected<TargetFolder, std::string> open_target_folder(const fs::path& target) {
  auto name = file_name_of(target);
  const auto parent = parent_of(target);
  // Refuses "/", an empty path and paths ending in "..", which have no normal last name.
  if (!name || !parent) return std::unexpected("Target path must include a file name.");
  // A bare name such as "notes.txt" has an empty parent, which stands for the current folder.
  auto dir = platform::open_read(parent->empty() ? fs::path(".") : *parent);
  if (!dir) return bare(dir.error());
  return TargetFolder{std::move(*dir), std::move(*name)};
}

std::expected<void, std::string> write_via_staging_rename(const fs::path& target,
                                                          std::span<const std::uint8_t> contents,
                                                          std::optional<mode_t> mode) {
  auto folder = open_target_folder(target);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The descriptor is only lent, so `folder` has to stay alive until the call returns.
  return write_staged_then_rename_at(folder->dir.get(), folder->name, contents, mode);
}

Json write_result_json(const WriteResult& result) {
  Json out{{"targetPath", path_text(result.target_path)}, {"sizeBytes", result.size_bytes}};
  // The key is left out when nothing was recovered. Both paths go through path_text, so a name
  // that is not valid UTF-8 is shown altered and may not open the file.
  if (result.recovered_path) out["recoveredPath"] = path_text(*result.recovered_path);
  return out;
}

}  // namespace vornix
