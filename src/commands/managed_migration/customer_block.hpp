// `managed_migration_append_customer_block`: appends a customer's own text to one of the two
// customer-owned files of a project (core/customer_block decides, engine/customer_block_append
// writes).
#pragma once

#include "core/command.hpp"
#include "core/customer_block.hpp"
#include "engine/customer_block_append.hpp"

namespace vornix::managed_migration {

Json customer_block_result_json(const CustomerBlockResult& result);

}  // namespace vornix::managed_migration

namespace vornix::commands {

// projectsRoot, projectRoot, destination, migrationId, content.
CommandResult managed_migration_append_customer_block(const Args& args, HostContext& host);

}  // namespace vornix::commands
