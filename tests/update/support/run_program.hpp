// Runs a program to its end for a test: its exit status and what it wrote (standard output
// and standard error together).
#pragma once

#include <string>
#include <vector>

namespace vornix::test {

struct ProgramRun {
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;
};

// `env` entries ("NAME=value") are added to this process's environment.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace vornix::test
