// Names of the per-user installation and of a release archive, and what kind of copy a
// program path belongs to.
//
// A per-user installation lives in <root> = ~/.local/lib/vornix-workflow: one folder per
// version ("<root>/0.1.10/bin/vornix-workflow", "share/…"), and the link "<root>/current"
// naming the version that starts. A release archive
// "vornix-workflow-<version>-linux-<arch>.tar.gz" holds one top folder
// "vornix-workflow-<version>/" with the contents of a version folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/release_version.hpp"

namespace vornix {

inline constexpr std::string_view kProgramName = "vornix-workflow";
// The program inside a version folder.
inline constexpr std::string_view kProgramInVersion = "bin/vornix-workflow";
// The link in the root naming the version folder that starts.
inline constexpr std::string_view kCurrentLink = "current";

// <home>/.local/lib/vornix-workflow
std::filesystem::path default_install_root(const std::filesystem::path& home);

// "vornix-workflow-<version>-linux-<arch>.tar.gz"
std::string release_archive_name(const ReleaseVersion& version, std::string_view arch);
// "vornix-workflow-<version>"
std::string release_top_folder(const ReleaseVersion& version);

enum class InstallationKind {
  PerUser,      // <root>/<version>/bin/vornix-workflow with a root named vornix-workflow: updates itself
  BuildFolder,  // anywhere else, typically the build folder
  Package,      // below /usr, installed by the package manager
};

struct Installation {
  InstallationKind kind = InstallationKind::BuildFolder;
  std::filesystem::path root;  // the per-user root; empty for the other kinds
  std::string version;         // the version folder's name; empty for the other kinds
};

// The kind of copy the program at `executable` (an absolute path with links resolved) is.
Installation classify_installation(const std::filesystem::path& executable);

// "per_user", "build_folder" or "package".
std::string_view installation_kind_name(InstallationKind kind);

// Why a copy of this kind cannot update itself; none for the per-user kind.
std::optional<std::string_view> cannot_update_reason(InstallationKind kind);

}  // namespace vornix
