// Runs build/vornix-bridge as a child process, the way scripts and the interface tests do.
#pragma once

#include <string>
#include <vector>

namespace vornix::test {

struct BridgeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `vornix-bridge command` with `input` on standard input. `env` entries ("K=V") are
// added to the environment of the child.
BridgeRun run_bridge(const std::string& command, const std::string& input, const std::vector<std::string>& env = {});

}  // namespace vornix::test
