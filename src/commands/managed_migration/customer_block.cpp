/*
 * Passes the page's append request on to append_customer_block and shapes the outcome as JSON,
 * adding no checks of its own.
 */
#include "commands/managed_migration/customer_block.hpp"

#include "core/path_parts.hpp"

namespace vornix::managed_migration {

Json customer_block_result_json(const CustomerBlockResult& result) {
  return Json{{"targetPath", path_text(result.target_path)},
              {"status", std::string(status_text(result.status))},
              {"sha256", result.sha256}};
}

}  // namespace vornix::managed_migration

namespace vornix::commands {

CommandResult managed_migration_append_customer_block(const Args& args, HostContext&) {
  // The order is the one listed in the header; all five are texts, so a swap would still compile.
  auto result =
      managed_migration::append_customer_block(args.text(0), args.text(1), args.text(2), args.text(3), args.text(4));
  if (!result) return fail(std::move(result.error()));
  return managed_migration::customer_block_result_json(*result);
}

}  // namespace vornix::commands
