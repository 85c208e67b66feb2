// Project instance store: the records of initialized workflow projects, kept as JSON in
// "project-instances.db" in the application data folder, scoped by organization.
#pragma once

#include "core/command.hpp"

namespace vornix::commands {

CommandResult project_instance_store_list(const Args& args, HostContext& host);
CommandResult project_instance_store_get(const Args& args, HostContext& host);
CommandResult project_instance_store_put(const Args& args, HostContext& host);
CommandResult project_instance_store_remove(const Args& args, HostContext& host);
CommandResult project_instance_store_claim_legacy(const Args& args, HostContext& host);

// Moves the legacy default projects root "~/Vornix Projects" to "~/VornixProjects" and
// rewrites the records that point into it.
CommandResult project_instance_store_migrate_legacy_default_root(const Args& args, HostContext& host);

}  // namespace vornix::commands
