/*
 * Answers a command with a constant text, ignoring arguments and host.
 */
#include "commands/bridge.hpp"

namespace vornix::commands {

CommandResult sync_entry(const Args&, HostContext&) { return Json(kSyncEntryText); }

}  // namespace vornix::commands
