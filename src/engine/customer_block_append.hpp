// Appends the customer customization block (core/customer_block) to its file in a project,
// and refuses to touch anything it cannot prove is the same plain file from start to finish:
// idempotent per migration id, completes a block a crash left half written.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/customer_block.hpp"

namespace vornix::managed_migration {

struct CustomerBlockResult {
  std::filesystem::path target_path;
  AppendStatus status;
  std::string sha256;
};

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
