// Managed files in batches: one call fetches and checks many files, one writes them, one
// answers the state of many paths. They sit beside the single-file fs_* commands and answer
// like them for each file.
//
//   managed_files_fetch {batchId, files: [{url, sha256, sizeBytes, targetPath}]}
//       → {status: "verified", files} or {status: "failed", index, stage, httpStatus, body,
//         actualSha256, message}; the verified bytes are held under batchId. While it runs,
//         the page receives "vornix://managed-files-progress" events {batchId, bytesReceived}.
//   managed_files_commit {batchId, fileModes: [string | null]}
//       → {status: "written", written} or {status: "failed", index, stage, message, code}
//   managed_files_cancel {batchId} → null
//   managed_files_status {paths, hash} → [{exists, sha256, error}]
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vornix::commands {

inline constexpr std::string_view kManagedFilesProgressEvent = "vornix://managed-files-progress";

CommandResult managed_files_fetch(const Args& args, HostContext& host);
CommandResult managed_files_commit(const Args& args, HostContext& host);
CommandResult managed_files_cancel(const Args& args, HostContext& host);
CommandResult managed_files_status(const Args& args, HostContext& host);

}  // namespace vornix::commands
