// The customer customization block: a customer's own text carried into one of the two
// customer-owned files of a project, between marker comments that name the migration. This
// is the decision alone, over text; engine/customer_block_append does the file work.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vornix::managed_migration {

inline constexpr std::string_view kCustomInstructionsDestination = "customer/custom-instructions.md";
inline constexpr std::string_view kConfigurationDestination = "customer/configuration.md";
inline constexpr std::string_view kMarkerPrefix = "vornix-managed-migration:";
inline constexpr std::size_t kMaxCustomerBodyBytes = 65'536;

enum class AppendStatus { Appended, Resumed, AlreadyApplied };

std::string_view status_text(AppendStatus status);

// The checks made before anything is touched or locked: a fixed destination, a digest-form
// id, and a body that is not empty, not too long and free of markers. The trimmed body on
// success.
std::expected<std::string_view, std::string> check_customer_output(std::string_view destination,
                                                                   std::string_view migration_id,
                                                                   std::string_view content);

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

}  // namespace vornix::managed_migration
