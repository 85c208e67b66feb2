// The Codex-assisted migration run: hands the installed base, the customer's local text and
// the new base of a managed file to the user's own Codex CLI, locked down and bounded, and
// reads back the customer texts to carry over. The texts and their rules are in
// core/codex_migration; the child process is platform/process.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/codex_migration.hpp"
#include "core/command.hpp"

namespace vornix::managed_migration {

// How long the tool may run once it has its prompt before it is killed.
inline constexpr std::chrono::seconds kCodexRunTimeout{120};
inline constexpr std::chrono::milliseconds kCodexPollInterval{100};

// Where the Codex CLI is looked for, in order: each PATH folder, the home folder's
// .local/bin, .bun/bin and .npm-global/bin, then the Homebrew and /usr/local folders.
std::vector<std::filesystem::path> codex_candidates();

// The first candidate that is (after links) a regular file with an execute bit.
std::optional<std::filesystem::path> locate_codex();

// The blocking run: scratch folder, schema, child process, result. `timeout` bounds how
// long the child may run after it got the prompt (the command passes kCodexRunTimeout).
std::expected<MigrationOutput, std::string> run_codex_migration(const MigrationRequest& request,
                                                                std::chrono::milliseconds timeout);

}  // namespace vornix::managed_migration

namespace vornix::commands {

// `managed_migration_run`: the bridge's one asynchronous command.
CommandResult managed_migration_run(const Args& args, HostContext& host);

}  // namespace vornix::commands
