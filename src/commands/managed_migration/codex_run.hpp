// The Codex-assisted migration run: hands the installed base, the customer's local text and
// the new base of a managed file to the user's own Codex CLI, locked down and bounded, and
// reads back the customer texts to carry over.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"

namespace vornix::managed_migration {

struct MigrationRequest {
  std::string logical_path;
  std::string installed_base;
  std::string current_local;
  std::string new_base;
};

struct MigrationOutput {
  std::optional<std::string> custom_instructions_append;
  std::optional<std::string> configuration_append;
  std::string summary;
};

// How long the tool may run once it has its prompt before it is killed.
inline constexpr std::chrono::seconds kCodexRunTimeout{120};
inline constexpr std::chrono::milliseconds kCodexPollInterval{100};
inline constexpr std::size_t kMaxMigrationInputBytes = 262'144;
inline constexpr std::size_t kMaxMigrationResultBytes = 131'072;

// Written to "output.schema.json" byte for byte.
extern const std::string_view kOutputSchema;
// The fixed instruction text that precedes the input JSON.
extern const std::string_view kMigrationInstructions;

// Reads the `request` object: the four fields, each a string.
std::expected<MigrationRequest, std::string> decode_request(const Json& request);

// The checks made before anything is touched; the first failing check's text.
std::optional<std::string> check_request(const MigrationRequest& request);

// The instruction text followed by the compact input JSON.
std::string build_prompt(const MigrationRequest& request);

// Where the Codex CLI is looked for, in order: each PATH folder, the home folder's
// .local/bin, .bun/bin and .npm-global/bin, then the Homebrew and /usr/local folders.
std::vector<std::filesystem::path> codex_candidates();

// The first candidate that is (after links) a regular file with an execute bit.
std::optional<std::filesystem::path> locate_codex();

// The full argument list after the program name.
std::vector<std::string> codex_arguments(const std::filesystem::path& scratch, const std::filesystem::path& schema,
                                         const std::filesystem::path& result);

// The host's variables that the tool may see, as "KEY=VALUE" entries.
std::vector<std::string> codex_environment();

// Parses the tool's answer strictly (repeated keys and wrong types are errors, other keys
// are ignored), trims the texts and applies the empty-summary and no-customization rules.
std::expected<MigrationOutput, std::string> parse_migration_output(std::string_view text);

// The blocking run: scratch folder, schema, child process, result. `timeout` bounds how
// long the child may run after it got the prompt (the command passes kCodexRunTimeout).
std::expected<MigrationOutput, std::string> run_codex_migration(const MigrationRequest& request,
                                                                std::chrono::milliseconds timeout);

Json output_to_json(const MigrationOutput& output);

}  // namespace vornix::managed_migration

namespace vornix::commands {

// `managed_migration_run`: the bridge's one asynchronous command.
CommandResult managed_migration_run(const Args& args, HostContext& host);

}  // namespace vornix::commands
