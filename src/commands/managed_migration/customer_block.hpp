// The customer customization block: carries a customer's own text into one of the two
// customer-owned files of a project as a block between marker comments that name the
// migration. Idempotent per migration id, completes a block a crash left half written, and
// refuses to touch anything it cannot prove is the same plain file from start to finish.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_table.hpp"

namespace vornix::managed_migration {

inline constexpr std::string_view kCustomInstructionsDestination = "customer/custom-instructions.md";
inline constexpr std::string_view kConfigurationDestination = "customer/configuration.md";
inline constexpr std::string_view kMarkerPrefix = "vornix-managed-migration:";
inline constexpr std::size_t kMaxCustomerBodyBytes = 65'536;

enum class AppendStatus { Appended, Resumed, AlreadyApplied };

std::string_view status_text(AppendStatus status);

struct CustomerBlock {
  std::string start_marker;
  std::string end_marker;
  std::string block;  // start marker, LF, body, LF, end marker, LF
};

CustomerBlock build_customer_block(std::string_view migration_id, std::string_view body);

struct AppendDecision {
  AppendStatus status;
  std::string bytes;  // what goes at the end of the file (empty when already applied)
};

// Compares the file's current text with the block: already there, cut short (the rest is
// appended), absent (the whole block, after a line feed when the text does not end in one),
// or a conflict with markers of the same id.
std::expected<AppendDecision, std::string> decide_append(std::string_view current, const CustomerBlock& block);

struct CustomerBlockResult {
  std::filesystem::path target_path;
  AppendStatus status;
  std::string sha256;
};

Json customer_block_result_json(const CustomerBlockResult& result);

// Observation points for tests that change the file at the moments the append defends
// against. Empty in normal use.
struct CustomerBlockProbes {
  std::function<void()> before_write;  // after the decision, before the second identity check
  std::function<void()> after_write;   // after the flush and close, before the re-verification
};

std::expected<CustomerBlockResult, std::string> append_customer_block(
    std::string_view projects_root, std::string_view project_root, std::string_view destination,
    std::string_view migration_id, std::string_view content, const CustomerBlockProbes& probes = {});

}  // namespace vornix::managed_migration

namespace vornix::commands {

// `managed_migration_append_customer_block`: projectsRoot, projectRoot, destination,
// migrationId, content.
CommandResult managed_migration_append_customer_block(const Args& args, HostContext& host);

}  // namespace vornix::commands
