// Running a child program to its end within a time limit, with nothing inherited that it was
// not given: an argument list, the named variables of this process's environment, bytes on
// standard input, and standard output and error sent to /dev/null. The child leads a process
// group of its own, with an empty signal mask and default signal handling; at the limit the
// whole group is killed. No child outlives the call.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornix::platform {

struct ChildRun {
  std::filesystem::path program;                  // started as given, without a PATH search
  std::vector<std::string> arguments;             // after the program name
  std::span<const std::string_view> environment;  // names passed on, those that are set
  std::string_view input;                         // written to standard input, which is then closed
  // Bounds the write of the input, then, counted afresh, the run after it.
  std::chrono::milliseconds time_limit{0};
  std::chrono::milliseconds poll_interval{100};  // how often the child is checked for its end
};

struct ChildEnd {
  enum class Kind { Exited, Signalled, TimedOut };
  Kind kind = Kind::Exited;
  int exit_code = 0;  // when it exited
};

struct ChildFailure {
  enum class Step {
    OpenInput,  // the pipe to its standard input
    Start,
    SendInput,  // writing or closing its standard input (a child that closed it: EPIPE)
    Wait,
  };
  Step step;
  int error_number;
};

// Starts the child, hands it its input, and waits for its end or the limit, whichever comes
// first. A write to a child that stopped reading fails with EPIPE instead of raising SIGPIPE.
std::expected<ChildEnd, ChildFailure> run_child(const ChildRun& run);

// Whether a process with this id exists (it may belong to another user).
bool process_exists(pid_t pid);

}  // namespace vornix::platform
