// The Codex-assisted migration, as text: the request a migration run is given, the checks
// made before anything is touched, the prompt and the argument list the Codex CLI gets, and
// the strict reading of its answer. commands/managed_migration/codex_run runs the CLI.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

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

inline constexpr std::size_t kMaxMigrationInputBytes = 262'144;
inline constexpr std::size_t kMaxMigrationResultBytes = 131'072;

// Written to "output.schema.json" byte for byte.
extern const std::string_view kOutputSchema;
// The fixed instruction text that precedes the input JSON.
extern const std::string_view kMigrationInstructions;

// The host's variables that the tool may see.
inline constexpr std::array<std::string_view, 11> kCodexEnvironment = {"HOME",   "USERPROFILE",   "CODEX_HOME",  "PATH",
                                                                       "TMPDIR", "TEMP",          "TMP",         "LANG",
                                                                       "LC_ALL", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// Reads the `request` object: the four fields, each a string.
std::expected<MigrationRequest, std::string> decode_request(const Json& request);

// The checks made before anything is touched; the first failing check's text.
std::optional<std::string> check_request(const MigrationRequest& request);

// The instruction text followed by the compact input JSON.
std::string build_prompt(const MigrationRequest& request);

// The full argument list after the program name.
std::vector<std::string> codex_arguments(const std::filesystem::path& scratch, const std::filesystem::path& schema,
                                         const std::filesystem::path& result);

// Parses the tool's answer strictly (repeated keys and wrong types are errors, other keys
// are ignored), trims the texts and applies the empty-summary and no-customization rules.
std::expected<MigrationOutput, std::string> parse_migration_output(std::string_view text);

Json output_to_json(const MigrationOutput& output);

}  // namespace vornix::managed_migration
