// The path rules: projects root and target texts (split at the first NUL byte, or at the
// first newline when there is none), the Windows-safe and protected-name rules on the target,
// lexical normalization, project target resolution below a fixed scratch home, and the
// staging names derived from the target's file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/path_parts.hpp"
#include "engine/path_policy.hpp"
#include "engine/staging_names.hpp"

namespace {

// Resolution reads the file system (status queries and real paths, never writes); HOME points
// at a folder that exists for the run.
const bool kHomeSet = [] {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "vornix-path-rules-fuzz";
  std::filesystem::create_directories(home / "VornixProjects/p");
  return ::setenv("HOME", home.c_str(), 1) == 0;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kHomeSet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  if (split == std::string_view::npos) split = input.find('\n');
  const std::string_view root =
      split == std::string_view::npos ? std::string_view("~/VornixProjects") : input.substr(0, split);
  const std::string_view target = split == std::string_view::npos ? input : input.substr(split + 1);

  const std::filesystem::path target_path{std::string(target)};
  (void)vornix::normalize_lexically(target_path);
  (void)vornix::is_protected_control_component(target_path);
  (void)vornix::check_windows_safe_components(target_path);
  (void)vornix::validate_projects_root(root);
  if (const auto place = vornix::locate_project_target(root, target)) {
    if (!place->below.empty() && place->below.native().front() == '/') std::abort();  // always relative
  }
  if (const auto name = vornix::file_name_of(target_path)) {
    for (vornix::StagingKind kind : {vornix::StagingKind::Plain, vornix::StagingKind::Conditional}) {
      const std::string staging = vornix::staging_name(*name, kind, 7);
      if (vornix::staging_owner(staging, *name) == std::nullopt) std::abort();  // a writer knows its own names
      if (name->size() <= 255 && staging.size() > 255) std::abort();
    }
    (void)vornix::staging_owner(*name, *name);
  }
  return 0;
}
