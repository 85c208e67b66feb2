// Version store: per workflow, the release last installed and its managed files, kept as
// JSON records in "versions.db" in the application data folder.
#pragma once

#include <expected>
#include <string>

#include "core/command.hpp"

namespace vornix::commands {

// A version record in its written form: the listed keys only, in their order, with
// `releaseId` and every `fileMode` present (null when absent). The error names what is
// wrong, for example "the key \"updatedAt\" is missing".
std::expected<OrderedJson, std::string> normalize_version_record(const Json& value);

CommandResult version_store_list(const Args& args, HostContext& host);
CommandResult version_store_get(const Args& args, HostContext& host);
CommandResult version_store_put(const Args& args, HostContext& host);
CommandResult version_store_remove(const Args& args, HostContext& host);

}  // namespace vornix::commands
