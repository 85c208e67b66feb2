/*
 * Builds the names of an installation and its release archives, and works out from a program's
 * path which kind of copy it is. The kind then selects a reported name and the text saying why
 * such a copy cannot update itself. The work is on path text alone and reads nothing from disk.
 */
#include "core/install_layout.hpp"

#include <vector>

namespace vornix {

std::filesystem::path default_install_root(const std::filesystem::path& home) {
  return home / ".local/lib" / kProgramName;
}

std::string release_archive_name(const ReleaseVersion& version, std::string_view arch) {
  return release_top_folder(version) + "-linux-" + std::string(arch) + ".tar.gz";
}

std::string release_top_folder(const ReleaseVersion& version) {
  return std::string(kProgramName) + "-" + version.text();
}

Installation classify_installation(const std::filesystem::path& executable) {
  const std::filesystem::path normal = executable.lexically_normal();
  const std::vector<std::filesystem::path> names(normal.begin(), normal.end());
  const std::size_t n = names.size();
  // An absolute path starts with the element "/", so `names[1]` is its top folder. This test comes
  // first: a per-user layout below /usr still counts as a package.
  if (normal.is_absolute() && n >= 3 && names[1] == "usr") return {InstallationKind::Package, {}, {}};
  // "/", …, "vornix-workflow", "<version>", "bin", "vornix-workflow"
  if (normal.is_absolute() && n >= 5 && names[n - 1] == kProgramName && names[n - 2] == "bin" &&
      names[n - 4] == kProgramName && ReleaseVersion::parse(names[n - 3].string())) {
    // Three parents drop the program, "bin" and the version:
    // /home/a/lib/vornix-workflow/0.1.10/bin/vornix-workflow gives the root
    // /home/a/lib/vornix-workflow and the version "0.1.10".
    return {InstallationKind::PerUser, normal.parent_path().parent_path().parent_path(), names[n - 3].string()};
  }
  return {InstallationKind::BuildFolder, {}, {}};
}

std::string_view installation_kind_name(InstallationKind kind) {
  switch (kind) {
    case InstallationKind::PerUser:
      return "per_user";
    case InstallationKind::BuildFolder:
      return "build_folder";
    case InstallationKind::Package:
      return "package";
  }
  return "build_folder";
}

std::optional<std::string_view> cannot_update_reason(InstallationKind kind) {
  switch (kind) {
    case InstallationKind::PerUser:
      return std::nullopt;
    case InstallationKind::BuildFolder:
      return "This copy runs from its build folder and cannot update itself; install it with make install.";
    case InstallationKind::Package:
      return "This copy was installed by the package manager; update it with your package manager (for example "
             "apt).";
  }
  return std::nullopt;
}

}  // namespace vornix
