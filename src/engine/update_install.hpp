// Installing an offered update into the per-user installation root
// (~/.local/lib/vornix-workflow, see core/install_layout.hpp).
//
// The steps, each a point where the process may die without harm:
//   1. take the root's install lock, remove what an interrupted install left behind;
//   2. download the archive to "<version>.download-<pid>" (new file, 0600), feeding every
//      chunk to the signature check, refusing more bytes than the offered size;
//   3. check the minisign signature against the build's key before anything is unpacked;
//   4. unpack into the new folder "<version>.staging-<pid>", flush it, check the program;
//   5. rename it to "<version>", flush the root;
//   6. point the new link "current.new" at it and rename that over "current", flush the root;
//   7. keep the version "current" named before (for going back) and the running version,
//      remove every other version folder.
// Until step 6 "current" and every existing version folder stay as they were; a refusal
// removes its download and staging folder, and a later install removes what a killed one
// left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_exchange.hpp"
#include "core/minisign.hpp"
#include "engine/release_archive.hpp"
#include "engine/update_check.hpp"

namespace vornix::engine {

struct InstallRequest {
  std::filesystem::path root;  // the per-user installation root
  UpdateOffer offer;
  minisign::PublicKey public_key;  // the build's update key
  // Sent with the download (never on to another host after a redirect).
  std::optional<std::string> bearer_token;
  // The version this process runs; its folder is never removed.
  std::optional<std::string> running_version;
  UnpackLimits limits;
};

struct InstallResult {
  std::string version;                  // now named by "current"
  std::optional<std::string> previous;  // what "current" named before, kept for going back
  std::vector<std::string> removed;     // older version folders removed
  bool already_installed = false;       // "current" already named the offered version
};

struct InstallHooks {
  // Bytes received and the archive's size.
  std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
  // Called by name at each step ("downloading", "verified", "unpacked", "renamed",
  // "link-made", "switched", "pruned"); tests stop the process there.
  std::function<void(std::string_view step)> at_step;
};

std::expected<InstallResult, std::string> install_update(const HttpGet& get, const InstallRequest& request,
                                                         const InstallHooks& hooks = {});

// The install result as the interface receives it.
Json install_result_json(const InstallResult& result);

}  // namespace vornix::engine
